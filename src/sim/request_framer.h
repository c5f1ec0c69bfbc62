#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>

// Cuts Modbus RTU request frames out of a byte stream that arrives in pieces of any size.
//
// A frame's length follows from its function code (8 bytes for functions 0x01..0x06, 9 + byte count for
// 0x0F and 0x10). Bytes that cannot start a frame with a valid CRC are dropped one at a time. While the
// head of the buffer is still incomplete, a complete valid frame further on proves the head was noise.
class RequestFramer
{
public:
    // The frames completed by these bytes, in order, each with a valid CRC.
    QList<QByteArray> push(QByteArrayView bytes);

    qsizetype pendingBytes() const { return m_buffer.size(); }

private:
    qsizetype validFrameAfterHead() const;

    QByteArray m_buffer;
};
