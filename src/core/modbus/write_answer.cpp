/*
 * Decides whether a received frame is the BMS answer to a multi-register write. parse checks the
 * minimum length, the slave address and the CRC first. It then accepts only two shapes: an 8-byte
 * echo of start and count, or a 5-byte exception frame. Anything else gives nullopt.
 */
#include "write_answer.h"

#include "crc16.h"
#include "modbus_cmd.h"

namespace {

constexpr std::uint8_t kWriteMultiple = 0x10;
constexpr std::uint8_t kExceptionBit = 0x80;
constexpr qsizetype kEchoLength = 8;
constexpr qsizetype kExceptionLength = 5;

std::uint8_t answerByte(QByteArrayView frame, qsizetype i)
{
    return std::uint8_t(frame[i]);
}

// The CRC trails the frame low byte first. The frame must hold at least two bytes, which parse's
// length check ensures.
bool crcMatches(QByteArrayView frame)
{
    const qsizetype body = frame.size() - 2;
    const std::uint16_t crc = crc16(frame.first(body));
    return answerByte(frame, body) == (crc & 0xFF) && answerByte(frame, body + 1) == (crc >> 8);
}

} // namespace

std::optional<WriteAnswer> WriteAnswer::parse(QByteArrayView frame)
{
    if (frame.size() < kExceptionLength || answerByte(frame, 0) != kBmsSlaveAddress || !crcMatches(frame))
        return std::nullopt;
    const std::uint8_t function = answerByte(frame, 1);
    if (function == (kWriteMultiple | kExceptionBit) && frame.size() == kExceptionLength)
        return WriteAnswer{Kind::Refused, 0, 0, answerByte(frame, 2)};
    if (function == kWriteMultiple && frame.size() == kEchoLength) {
        const auto u16 = [&frame](qsizetype i) {
            return std::uint16_t(answerByte(frame, i) << 8 | answerByte(frame, i + 1));
        };
        return WriteAnswer{Kind::Accepted, u16(2), u16(4), 0};
    }
    return std::nullopt;
}
