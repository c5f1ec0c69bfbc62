/*
 * Checks the request frames from modbus_cmd byte for byte. Block reads use function 03, and
 * command and parameter writes use function 10 with a big-endian start, count, byte count and
 * values. Every frame ends with its CRC, low byte first.
 */
#include "core/modbus/crc16.h"
#include "core/modbus/modbus_cmd.h"

#include <QTest>

namespace {

QByteArray hex(const char *text)
{
    return QByteArray::fromHex(text);
}

} // namespace

class TestModbusCmd : public QObject
{
    Q_OBJECT

private slots:
    void fixedFrames_data()
    {
        QTest::addColumn<QByteArray>("frame");
        QTest::addColumn<QByteArray>("expected");
        // Status read: address FE, function 03, start 0x1000, 0x5C = 92 registers, CRC 55 3C.
        QTest::newRow("status read") << buildReadBmsCmd() << hex("FE 03 10 00 00 5C 55 3C");
        // Parameter read: start 0x1100 and 0x4D = 77 registers, one per parameter.
        QTest::newRow("parameter read") << buildReadParamCmd() << hex("FE 03 11 00 00 4D 94 CC");
        // One register: count 00 01, byte count 02, then the value high byte first.
        QTest::newRow("charge MOS on") << buildMosCmd(0x1806, 1) << hex("FE 10 18 06 00 01 02 00 01 BA 03");
        QTest::newRow("charge MOS off") << buildMosCmd(0x1806, 0) << hex("FE 10 18 06 00 01 02 00 00 7B C3");
        QTest::newRow("discharge MOS on")
            << buildMosCmd(0x1807, 1) << hex("FE 10 18 07 00 01 02 00 01 BB D2");
        QTest::newRow("discharge MOS off")
            << buildMosCmd(0x1807, 0) << hex("FE 10 18 07 00 01 02 00 00 7A 12");
        QTest::newRow("reset") << buildMosCmd(CommandRegister::reset, 1)
                               << hex("FE 10 18 00 00 01 02 00 01 BA 65");
        QTest::newRow("shutdown") << buildMosCmd(CommandRegister::shutdown, 1)
                                  << hex("FE 10 18 01 00 01 02 00 01 BB B4");
        QTest::newRow("factory reset")
            << buildMosCmd(CommandRegister::factoryReset, 1) << hex("FE 10 18 02 00 01 02 00 01 BB 87");
        QTest::newRow("current calibration")
            << buildMosCmd(CommandRegister::currentCalibration, 1) << hex("FE 10 18 03 00 01 02 00 01 BA 56");
        // With no values, the count and byte count are both 0 and the frame still carries its CRC.
        QTest::newRow("empty write") << buildWriteParamCmd({}) << hex("FE 10 11 00 00 00 00 FA 5C");
    }

    void fixedFrames()
    {
        QFETCH(QByteArray, frame);
        QFETCH(QByteArray, expected);
        QCOMPARE(frame.toHex(' ').toUpper(), expected.toHex(' ').toUpper());
    }

    void fullParameterWrite()
    {
        QList<std::uint16_t> values;
        for (int i = 0; i < 77; ++i)
            values.append(static_cast<std::uint16_t>(0x1234 + i));
        const QByteArray frame = buildWriteParamCmd(values);

        // 7 header bytes + 77 × 2 value bytes + 2 CRC bytes = 163. In the header, 4D is the 77
        // registers and 9A their 154 bytes.
        QCOMPARE(frame.size(), 163);
        QCOMPARE(frame.first(7), hex("FE 10 11 00 00 4D 9A"));
        QCOMPARE(frame.sliced(7, 2), hex("12 34")); // high byte first
        // The last value is 0x1234 + 76 = 0x1280.
        QCOMPARE(frame.sliced(7 + 2 * 76, 2), hex("12 80"));
        const std::uint16_t crc = crc16(frame.first(161));
        QCOMPARE(quint8(frame[161]), quint8(crc & 0xFF));
        QCOMPARE(quint8(frame[162]), quint8(crc >> 8));
    }

    // Changing one returned frame must leave the next built frame untouched.
    void framesAreIndependentCopies()
    {
        QByteArray first = buildReadBmsCmd();
        first[0] = 0x01;
        QCOMPARE(buildReadBmsCmd().at(0), char(0xFE));
    }
};

QTEST_GUILESS_MAIN(TestModbusCmd)
#include "tst_modbus_cmd.moc"
