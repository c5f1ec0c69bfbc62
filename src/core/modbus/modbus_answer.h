#pragma once

#include <QByteArrayView>

// Whether `bytes` hold, anywhere in them, one complete Modbus RTU answer from the BMS (slave 0xFE) with
// its CRC right: a read answer (function 0x03 with its byte count), a write echo (0x06, 0x10) or an
// exception answer (function with bit 0x80). Bytes of other devices or of a confused bridge around it
// do not matter.
bool containsBmsAnswer(QByteArrayView bytes);

// The length of the answer from the BMS that `bytes` begin with, as its header gives it: -1 when they do
// not begin one, 0 when they begin one whose length needs more bytes (0xFE, or 0xFE 0x03 without its count).
qsizetype bmsAnswerLength(QByteArrayView bytes);

// Whether the CRC at the end of `frame` (at least 3 bytes) matches the bytes before it.
bool bmsAnswerCrcHolds(QByteArrayView frame);
