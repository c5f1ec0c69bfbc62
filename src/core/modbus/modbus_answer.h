#pragma once

#include <QByteArrayView>

// Whether `bytes` hold, anywhere in them, one complete Modbus RTU answer from the BMS (slave 0xFE) with
// its CRC right: a read answer (function 0x03 with its byte count), a write echo (0x06, 0x10) or an
// exception answer (function with bit 0x80). Bytes of other devices or of a confused bridge around it
// do not matter.
bool containsBmsAnswer(QByteArrayView bytes);
