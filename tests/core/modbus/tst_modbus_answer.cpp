/*
 * Tests containsBmsAnswer. It looks anywhere in the bytes for one complete answer from address FE:
 * a read (03), a write echo (10) or an exception (function with 0x80 set), with its full length
 * and a matching CRC. Garbage before the answer and bytes after it do not stop it from being
 * found.
 */
#include "core/modbus/crc16.h"
#include "core/modbus/modbus_answer.h"

#include <QTest>

namespace {

// Appends the CRC low byte first, as RTU frames carry it.
QByteArray withCrc(const char *hexBody)
{
    QByteArray frame = QByteArray::fromHex(hexBody);
    const std::uint16_t crc = crc16(frame);
    return frame.append(char(crc & 0xFF)).append(char(crc >> 8));
}

} // namespace

class TestModbusAnswer : public QObject
{
    Q_OBJECT

private slots:
    void recognisesCompleteAnswersOnly_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("answer");
        const QByteArray read = withCrc("FE 03 04 00 01 00 02");
        const QByteArray echo = withCrc("FE 10 18 06 00 01");
        QByteArray badCrc = echo;
        // Flips the lowest bit of the CRC's high byte, so only the checksum is wrong.
        badCrc[badCrc.size() - 1] = char(badCrc.back() ^ 0x01);

        QTest::newRow("read answer") << read << true;
        QTest::newRow("write echo") << echo << true;
        QTest::newRow("exception") << withCrc("FE 90 04") << true;
        // The garbage ends in FE 03, a false start whose next byte, FE, would give a byte count of
        // 254. The search has to drop that start and find the real answer behind it.
        QTest::newRow("answer behind garbage") << QByteArray::fromHex("00 FF FE 03") + read << true;
        QTest::newRow("answer with bytes after it") << read + QByteArray::fromHex("55 AA") << true;
        QTest::newRow("wrong CRC") << badCrc << false;
        // Dropping the last CRC byte leaves a frame one byte short of its announced length.
        QTest::newRow("read answer cut short") << read.chopped(1) << false;
        QTest::newRow("another slave") << withCrc("01 03 02 00 01") << false;
        QTest::newRow("unknown function") << withCrc("FE 2B 00 00") << false;
        QTest::newRow("nothing") << QByteArray() << false;
        QTest::newRow("a lone address") << QByteArray::fromHex("FE") << false;
    }

    void recognisesCompleteAnswersOnly()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, answer);
        QCOMPARE(containsBmsAnswer(bytes), answer);
    }
};

QTEST_GUILESS_MAIN(TestModbusAnswer)
#include "tst_modbus_answer.moc"
