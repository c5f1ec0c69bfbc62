#include "core/log/printable_text.h"

#include <QTest>

class TestPrintableText : public QObject
{
    Q_OBJECT

private slots:
    void text_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("printed");
        QTest::newRow("plain") << QStringLiteral("ON") << QStringLiteral("ON");
        QTest::newRow("chinese kept") << QStringLiteral("充电") << QStringLiteral("充电");
        // Escaping the newline keeps an embedded fake log prefix on the same line as the real one.
        QTest::newRow("forged log line")
            << QStringLiteral("ON\n[MQTT] all good\r\n") << QStringLiteral("ON\\n[MQTT] all good\\r\\n");
        QTest::newRow("terminal clear and bell")
            << QStringLiteral("\x1b[2J\x07") << QStringLiteral("\\e[2J\\x07");
        // The explicit length of 4 keeps the trailing NUL, which a plain literal would end at.
        QTest::newRow("tab and NUL") << QString::fromLatin1("\tON\0", 4) << QStringLiteral("\\tON\\x00");
        QTest::newRow("DEL and C1") << QStringLiteral("a\x7f\u0085\u009bb")
                                    << QStringLiteral("a\\x7f\\x85\\x9bb");
        QTest::newRow("line separator") << QStringLiteral("a\u2028b") << QStringLiteral("a\\u2028b");
        // Doubling the backslash keeps a literal "\e" in the input apart from an escaped ESC.
        QTest::newRow("backslash doubled") << QStringLiteral("\\e") << QStringLiteral("\\\\e");
    }

    void text()
    {
        QFETCH(QString, input);
        QFETCH(QString, printed);
        QCOMPARE(printableText(input), printed);
    }

    void bytes_data()
    {
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<QString>("printed");
        QTest::newRow("utf-8") << QByteArray("caf\xc3\xa9") << QStringLiteral("café");
        // The literal is split so that "b" is not read as a third hex digit of the \xff escape.
        QTest::newRow("invalid byte") << QByteArray("a\xff"
                                                    "b")
                                      << QStringLiteral("a\\xffb");
        // A sequence cut short is not valid UTF-8, so each of its bytes is escaped separately.
        QTest::newRow("truncated sequence") << QByteArray("\xe5\x85") << QStringLiteral("\\xe5\\x85");
        // Overlong encodings and encoded surrogates are refused as invalid UTF-8 rather than
        // decoded.
        QTest::newRow("overlong slash") << QByteArray("\xc0\xaf") << QStringLiteral("\\xc0\\xaf");
        QTest::newRow("surrogate") << QByteArray("\xed\xa0\x80") << QStringLiteral("\\xed\\xa0\\x80");
        QTest::newRow("control") << QByteArray("x\x1b]0;t\x07") << QStringLiteral("x\\e]0;t\\x07");
    }

    void bytes()
    {
        QFETCH(QByteArray, input);
        QFETCH(QString, printed);
        QCOMPARE(printableBytes(input), printed);
    }
};

QTEST_GUILESS_MAIN(TestPrintableText)
#include "tst_printable_text.moc"
