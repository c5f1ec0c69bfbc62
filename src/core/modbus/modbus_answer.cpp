/*
 * Recognises answers of the BMS in raw bytes. containsBmsAnswer tries every offset, takes a length
 * from the header found there and checks the CRC of that span. bmsAnswerLength and
 * bmsAnswerCrcHolds serve a caller reading one frame from the start of a buffer: the first tells
 * how many bytes to wait for, the second checks them.
 */
#include "modbus_answer.h"

#include "crc16.h"
#include "modbus_cmd.h"

namespace {

constexpr qsizetype kCrcBytes = 2;

// The length of the answer that starts at `at`, as its header gives it; 0 when no answer starts there.
qsizetype answerLengthAt(QByteArrayView bytes, qsizetype at)
{
    const qsizetype left = bytes.size() - at;
    if (left < 3 || std::uint8_t(bytes[at]) != kBmsSlaveAddress)
        return 0;
    const auto function = std::uint8_t(bytes[at + 1]);
    // An exception answer is address, function and code plus the CRC, so FE 83 02 and the CRC make
    // 5 bytes.
    if (function & 0x80)
        return 3 + kCrcBytes;
    switch (function) {
    case 0x03:
        return 3 + std::uint8_t(bytes[at + 2]) + kCrcBytes;
    case 0x06:
    case 0x10:
        return 6 + kCrcBytes;
    default:
        return 0;
    }
}

bool crcHolds(QByteArrayView frame)
{
    const std::uint16_t crc = crc16(frame.first(frame.size() - kCrcBytes));
    return std::uint8_t(frame[frame.size() - 2]) == (crc & 0xFF) &&
           std::uint8_t(frame[frame.size() - 1]) == (crc >> 8);
}

} // namespace

bool containsBmsAnswer(QByteArrayView bytes)
{
    for (qsizetype at = 0; at < bytes.size(); ++at) {
        const qsizetype length = answerLengthAt(bytes, at);
        if (length > 0 && at + length <= bytes.size() && crcHolds(bytes.sliced(at, length)))
            return true;
    }
    return false;
}

qsizetype bmsAnswerLength(QByteArrayView bytes)
{
    if (bytes.isEmpty() || std::uint8_t(bytes[0]) != kBmsSlaveAddress)
        return -1;
    if (bytes.size() < 2)
        return 0;
    const auto function = std::uint8_t(bytes[1]);
    switch (function) {
    case 0x03:
        // A read answer with byte count 0x20 is 3 + 32 + 2 = 37 bytes long.
        return bytes.size() < 3 ? 0 : 3 + std::uint8_t(bytes[2]) + kCrcBytes;
    case 0x06:
    case 0x10:
        return 6 + kCrcBytes;
    case 0x83:
    case 0x86:
    case 0x90:
        return 3 + kCrcBytes;
    default:
        return -1;
    }
}

bool bmsAnswerCrcHolds(QByteArrayView frame)
{
    return frame.size() >= 3 && crcHolds(frame);
}
