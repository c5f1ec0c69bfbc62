#pragma once

#include <QByteArrayView>
#include <cstdint>
#include <optional>

// The board's answer to a write of several registers (function 0x10): the standard echo of start and
// count, or an exception answer (function 0x90) with its code. Frames from another address, with a bad
// CRC or of another function or length are none of these.
struct WriteAnswer
{
    enum class Kind { Accepted, Refused };

    Kind kind = Kind::Accepted;
    std::uint16_t start = 0;
    std::uint16_t count = 0;
    std::uint8_t exceptionCode = 0;

    static std::optional<WriteAnswer> parse(QByteArrayView frame);
};
