/*
 * Tests formatFixed, which prints a double with a fixed number of decimals, a '.' point and no
 * grouping. It rounds half away from zero on the exact binary value. It keeps the minus sign when
 * a negative value rounds to zero, prints NaN and Infinity by name, and caps the decimals at 20.
 */
#include "core/l10n/number_format.h"

#include <QTest>
#include <cmath>
#include <limits>

class TestNumberFormat : public QObject
{
    Q_OBJECT

private slots:
    void fixed_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<int>("decimals");
        QTest::addColumn<QString>("text");
        QTest::newRow("plain") << 53.12 << 2 << "53.12";
        QTest::newRow("padded") << 100.0 << 1 << "100.0";
        QTest::newRow("no point at 0 decimals") << 500.0 << 0 << "500";
        // 0.125 is exact in binary, so this is a true half and goes away from zero.
        QTest::newRow("exact half away from zero") << 0.125 << 2 << "0.13";
        QTest::newRow("exact half negative") << -0.125 << 2 << "-0.13";
        QTest::newRow("half to integer") << 2.5 << 0 << "3";
        // The stored double lies just under 2.675, so it rounds down, unlike the exact half above.
        QTest::newRow("binary just below a half stays down") << 2.675 << 2 << "2.67";
        QTest::newRow("carry into integer part") << 9.996 << 2 << "10.00";
        // A negative value that rounds to zero keeps its sign, the same way −0.0 does.
        QTest::newRow("negative rounding to zero keeps sign") << -0.004 << 2 << "-0.00";
        QTest::newRow("negative zero") << -0.0 << 1 << "-0.0";
        QTest::newRow("zero") << 0.0 << 3 << "0.000";
        QTest::newRow("not a number") << std::nan("") << 2 << "NaN";
        QTest::newRow("large") << 429496729.5 << 1 << "429496729.5";
        QTest::newRow("no grouping") << 1234567.0 << 0 << "1234567";
    }

    void fixed()
    {
        QFETCH(double, value);
        QFETCH(int, decimals);
        QFETCH(QString, text);
        QCOMPARE(formatFixed(value, decimals), text);
    }

    void extremes()
    {
        QCOMPARE(formatFixed(std::numeric_limits<double>::infinity(), 1), QStringLiteral("Infinity"));
        // The largest double has 309 integer digits, so the text is 309 digits + the point + 20
        // decimals = 330 characters.
        QCOMPARE(formatFixed(std::numeric_limits<double>::max(), 20).size(), 309 + 1 + 20);
        // Anything above 20 decimals prints as 20.
        QCOMPARE(formatFixed(1.5, 99), formatFixed(1.5, 20));
    }
};

QTEST_GUILESS_MAIN(TestNumberFormat)
#include "tst_number_format.moc"
