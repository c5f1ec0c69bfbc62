/*
 * Buffers incoming bytes and repeatedly inspects the head: an unknown function code or a CRC
 * mismatch drops one byte, a complete matching frame is cut out, and an incomplete head waits for
 * more bytes unless a complete valid frame further on shows the head was noise. Only the last
 * kMaxBuffered bytes are kept.
 */
#include "request_framer.h"

#include "core/modbus/crc16.h"

namespace {

// Longest request: 9 + 255 bytes. A buffer longer than two of them holds only noise at its front.
constexpr qsizetype kMaxBuffered = 2 * 264;

constexpr qsizetype kUnknownFunction = -1;
// Zero means the length cannot be known yet: fewer than 2 bytes, or fewer than 7 for 0x0F/0x10,
// whose byte 6 is the byte count (count 4 gives 13 bytes).
constexpr qsizetype kLengthNotYetKnown = 0;

qsizetype expectedLength(QByteArrayView bytes)
{
    if (bytes.size() < 2)
        return kLengthNotYetKnown;
    const auto function = static_cast<std::uint8_t>(bytes[1]);
    if (function >= 0x01 && function <= 0x06)
        return 8;
    if (function == 0x0F || function == 0x10)
        return bytes.size() < 7 ? kLengthNotYetKnown : 9 + static_cast<std::uint8_t>(bytes[6]);
    return kUnknownFunction;
}

bool crcMatches(QByteArrayView frame)
{
    // The CRC travels low byte first, so the second-to-last byte holds crc & 0xFF.
    const std::uint16_t crc = crc16(frame.first(frame.size() - 2));
    return static_cast<std::uint8_t>(frame[frame.size() - 2]) == (crc & 0xFF) &&
           static_cast<std::uint8_t>(frame[frame.size() - 1]) == (crc >> 8);
}

bool completeValidFrameAt(QByteArrayView bytes)
{
    const qsizetype length = expectedLength(bytes);
    return length > 0 && bytes.size() >= length && crcMatches(bytes.first(length));
}

} // namespace

QList<QByteArray> RequestFramer::push(QByteArrayView bytes)
{
    m_buffer.append(bytes);
    // Trimming from the front keeps the newest bytes, where an unfinished frame can still
    // complete.
    if (m_buffer.size() > kMaxBuffered)
        m_buffer.remove(0, m_buffer.size() - kMaxBuffered);

    QList<QByteArray> frames;
    while (!m_buffer.isEmpty()) {
        const qsizetype length = expectedLength(m_buffer);
        if (length == kUnknownFunction) {
            m_buffer.remove(0, 1);
        } else if (length == kLengthNotYetKnown || m_buffer.size() < length) {
            // Without a later valid frame the head may just be short of bytes, so the loop stops
            // and waits.
            const qsizetype next = validFrameAfterHead();
            if (next < 0)
                break;
            m_buffer.remove(0, next);
        } else if (crcMatches(QByteArrayView(m_buffer).first(length))) {
            frames.append(m_buffer.first(length));
            m_buffer.remove(0, length);
        } else {
            m_buffer.remove(0, 1);
        }
    }
    return frames;
}

qsizetype RequestFramer::validFrameAfterHead() const
{
    // The loop stops where fewer than 8 bytes remain, the length of the shortest frame.
    for (qsizetype offset = 1; offset + 8 <= m_buffer.size(); ++offset) {
        if (completeValidFrameAt(QByteArrayView(m_buffer).sliced(offset)))
            return offset;
    }
    return -1;
}
