/*
 * Checks crc16, the Modbus CRC-16 (start 0xFFFF, reflected polynomial 0xA001). It is compared with
 * known values and with a bit-by-bit reference over every short length at eight starting offsets.
 */
#include "core/modbus/crc16.h"

#include <QTest>

namespace {

// The reference XORs each byte into the low bits, then shifts right eight times, XORing in 0xA001
// whenever a 1 bit falls out.
std::uint16_t bitwiseReference(const QByteArray &bytes)
{
    std::uint16_t crc = 0xFFFF;
    for (char c : bytes) {
        // The cast comes first because a negative char would otherwise sign-extend into the high
        // byte.
        crc ^= static_cast<std::uint8_t>(c);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1) ? (crc >> 1) ^ 0xA001 : crc >> 1;
    }
    return crc;
}

} // namespace

class TestCrc16 : public QObject
{
    Q_OBJECT

private slots:
    void knownAnswers_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("crc");
        QTest::newRow("check value") << QByteArray("123456789") << 0x4B37;
        // With no bytes nothing is folded in, so the result is the start value.
        QTest::newRow("empty is the initial value") << QByteArray() << 0xFFFF;
        QTest::newRow("status read header") << QByteArray::fromHex("FE031000005C") << 0x3C55;
        QTest::newRow("reset command body") << QByteArray::fromHex("FE1018000001020001") << 0x65BA;
        // High bytes catch sign extension of char.
        QTest::newRow("bytes above 0x7F") << QByteArray::fromHex("FFFF80") << 0xA001;
    }

    void knownAnswers()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(int, crc);
        QCOMPARE(crc16(bytes), crc);
    }

    // The fast path folds eight bytes at a time; every length and alignment must agree bit by bit.
    void agreesWithBitwiseReference()
    {
        // i·37 + 11 cut to a byte gives varied values, many of them above 0x7F.
        QByteArray buffer;
        for (int i = 0; i < 200; ++i)
            buffer.append(char(i * 37 + 11));
        // Offsets 0 to 7 move the start across every 8-byte alignment. Lengths run from 0 up to
        // whatever still fits within the first 189 bytes.
        for (qsizetype offset = 0; offset < 8; ++offset) {
            for (qsizetype length = 0; length + offset <= 189; ++length) {
                const QByteArray bytes = buffer.sliced(offset, length);
                QCOMPARE(crc16(bytes), bitwiseReference(bytes));
            }
        }
    }
};

QTEST_GUILESS_MAIN(TestCrc16)
#include "tst_crc16.moc"
