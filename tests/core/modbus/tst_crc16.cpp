#include "core/modbus/crc16.h"

#include <QTest>

class TestCrc16 : public QObject
{
    Q_OBJECT

private slots:
    void knownAnswers_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("crc");
        QTest::newRow("check value") << QByteArray("123456789") << 0x4B37;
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
};

QTEST_GUILESS_MAIN(TestCrc16)
#include "tst_crc16.moc"
