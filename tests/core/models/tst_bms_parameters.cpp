/*
 * Checks the BMS parameter catalogue and the conversions around it. The categories must list each
 * register of the 77-value block once, in index order. Each definition carries a name, unit,
 * scale, decimal count and switch flag, and format and toRegister turn raw register values into
 * display text and back. Data-driven slots pair a _data table with a test that fetches its columns
 * by name. Also covered are parseDisplayNumber, building a parameter set from a register list or a
 * raw byte payload, and the language of the names.
 */
#include "core/l10n/strings.h"
#include "core/models/bms_parameters.h"

#include <QTest>
#include <cmath>
#include <set>

class TestBmsParameters : public QObject
{
    Q_OBJECT

private slots:
    void init() { S::setLocale(QStringLiteral("en")); }
    void cleanupTestCase() { S::setLocale(QStringLiteral("zh")); }

    // Walks every category in order and demands that indices run 0, 1, 2 and so on without gap or
    // repeat, so together the categories cover the block exactly once; the sizes 5+8+16+12+28+8
    // add up to 77. Every switch must have no unit and scale 1.
    void catalogueCoversTheBlockOnce()
    {
        const auto categories = BmsParameters::categories();
        QList<int> sizes;
        int expectedIndex = 0;
        for (const auto &category : categories) {
            sizes << category.params.size();
            for (const auto &param : category.params) {
                QCOMPARE(param.index(), expectedIndex++);
                if (param.isSwitch()) {
                    QVERIFY(param.unit().isEmpty());
                    QCOMPARE(param.scale(), 1.0);
                }
            }
        }
        QCOMPARE(sizes, QList<int>({5, 8, 16, 12, 28, 8}));
        QCOMPARE(categories[0].name, QStringLiteral("Basic"));
        QCOMPARE(categories[5].name, QStringLiteral("Heating & SOC"));
    }

    // Scale is the factor from display value to raw register. Index 14 has scale 1000 and 3
    // decimals, so raw 3650 reads as 3.650 V. Index 31 has scale 0.1, so each raw step stands for
    // 10 ms.
    void definitions_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("unit");
        QTest::addColumn<double>("scale");
        QTest::addColumn<int>("decimals");
        QTest::addColumn<bool>("isSwitch");
        QTest::newRow("0") << 0 << "MODBUS Addr"
                           << "" << 1.0 << 0 << false;
        QTest::newRow("3") << 3 << "Shunt Res." << QStringLiteral("u\u03A9") << 1.0 << 0 << false;
        QTest::newRow("4") << 4 << "Alarm Config"
                           << "BIT" << 1.0 << 0 << false;
        QTest::newRow("6") << 6 << "OV Chg Threshold"
                           << "V" << 100.0 << 2 << false;
        QTest::newRow("14") << 14 << "Cell OV Threshold"
                            << "V" << 1000.0 << 3 << false;
        QTest::newRow("31") << 31 << "Chg OC Delay"
                            << "ms" << 0.1 << 0 << false;
        QTest::newRow("34") << 34 << "Dsg OC1 Threshold"
                            << "A" << 10.0 << 1 << false;
        QTest::newRow("58") << 58 << "Chg UT Threshold" << QStringLiteral("\u00B0C") << 1.0 << 0 << false;
        QTest::newRow("69") << 69 << "Heat Enable"
                            << "" << 1.0 << 0 << true;
        QTest::newRow("76") << 76 << "SOC Alarm Clear"
                            << "%" << 1.0 << 0 << false;
    }

    void definitions()
    {
        QFETCH(int, index);
        const ParamDef p = BmsParameters::definition(index);
        QTEST(p.name(), "name");
        QTEST(p.unit(), "unit");
        QTEST(p.scale(), "scale");
        QTEST(p.decimals(), "decimals");
        QTEST(p.isSwitch(), "isSwitch");
    }

    // A switch shows OFF only for 0 and ON for any other value, up to 65535. Numbers are raw
    // divided by scale, printed with the definition's decimals: 5840 / 100 at 2 decimals gives
    // 58.40, and 50 / 0.1 at 0 decimals gives 500. Index 4 is not a switch, so 3 prints as a
    // number.
    void format_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<int>("raw");
        QTest::addColumn<QString>("text");
        QTest::newRow("switch off") << 5 << 0 << "OFF";
        QTest::newRow("switch on") << 5 << 1 << "ON";
        QTest::newRow("switch any non-zero") << 5 << 65535 << "ON";
        QTest::newRow("alarm config is a number") << 4 << 3 << "3";
        QTest::newRow("scale 1 integer") << 0 << 3200 << "3200";
        QTest::newRow("cell volts") << 14 << 3650 << "3.650";
        QTest::newRow("pack volts") << 6 << 5840 << "58.40";
        QTest::newRow("amps") << 30 << 1000 << "100.0";
        QTest::newRow("ms steps") << 7 << 50 << "500";
        QTest::newRow("ms no point") << 7 << 1 << "10";
        // Formatting reads the register as unsigned, so 65531 prints as 65531 even though
        // toRegister stores negative temperatures in two's complement.
        QTest::newRow("temperature carries no sign") << 58 << 65531 << "65531";
    }

    void format()
    {
        QFETCH(int, index);
        QFETCH(int, raw);
        QTEST(BmsParameters::definition(index).format(raw), "text");
    }

    // The register is display times scale, rounded half away from zero. For example 15 ms × 0.1 =
    // 1.5 becomes 2, and -0.004 V × 100 = -0.4 becomes 0 and is accepted. A result outside
    // 0..65535 is refused, and so are infinity and NaN.
    void toRegister_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<double>("display");
        QTest::addColumn<int>("reg"); // -1: refused
        QTest::newRow("cell volts") << 14 << 3.65 << 3650;
        QTest::newRow("ms") << 7 << 500.0 << 50;
        QTest::newRow("amps") << 30 << 100.0 << 1000;
        QTest::newRow("degrees") << 42 << 25.0 << 25;
        QTest::newRow("half away from zero") << 7 << 15.0 << 2;
        QTest::newRow("top of range") << 0 << 65535.0 << 65535;
        QTest::newRow("just above range") << 0 << 65535.5 << -1;
        QTest::newRow("negative volts refused") << 6 << -5.0 << -1;
        QTest::newRow("tiny negative rounds to zero") << 6 << -0.004 << 0;
        // Negative temperatures are stored as 16-bit two's complement: -20 becomes 65536 - 20 =
        // 65516. The lowest value that fits, -32768, becomes 32768, and -32769 is refused.
        QTest::newRow("negative temperature as two's complement") << 58 << -20.0 << 65516;
        QTest::newRow("lowest temperature") << 58 << -32768.0 << 32768;
        QTest::newRow("below lowest temperature") << 58 << -32769.0 << -1;
        QTest::newRow("infinite") << 0 << double(INFINITY) << -1;
        QTest::newRow("not a number") << 0 << double(NAN) << -1;
    }

    void toRegister()
    {
        QFETCH(int, index);
        QFETCH(double, display);
        QFETCH(int, reg);
        const auto result = BmsParameters::definition(index).toRegister(display);
        QCOMPARE(result.has_value(), reg >= 0);
        if (result)
            QCOMPARE(int(*result), reg);
    }

    // Surrounding spaces, a sign and exponent notation are accepted. Empty or non-numeric text,
    // infinity, NaN and a comma as decimal point all give no value.
    void parsesTypedNumbers()
    {
        QCOMPARE(parseDisplayNumber(" 3.65 "), 3.65);
        QCOMPARE(parseDisplayNumber("-20"), -20.0);
        QCOMPARE(parseDisplayNumber("1e2"), 100.0);
        QCOMPARE(parseDisplayNumber("abc"), std::nullopt);
        QCOMPARE(parseDisplayNumber(""), std::nullopt);
        QCOMPARE(parseDisplayNumber("inf"), std::nullopt);
        QCOMPARE(parseDisplayNumber("nan"), std::nullopt);
        QCOMPARE(parseDisplayNumber("1,5"), std::nullopt);
    }

    // Two sets built from one list keep their own copies, so changing the source afterwards leaves
    // them at 7. Equal contents do not make them the same read; isSameRead holds between a set and
    // its copy.
    void readsOwnTheirLists()
    {
        QList<std::uint16_t> values(77, 7);
        const BmsParameters a = BmsParameters::fromRegisters(values);
        const BmsParameters b = BmsParameters::fromRegisters(values);
        values[0] = 99;
        QCOMPARE(a.registers()[0], 7);
        QCOMPARE(a.registers(), b.registers());
        QVERIFY(!a.isSameRead(b));
        const BmsParameters copy = a;
        QVERIFY(copy.isSameRead(a));
    }

    // 154 bytes are 77 big-endian registers: bytes FE 01 become register 0 = 0xFE01, and the last
    // two bytes become register 76. A payload two bytes short and one of 184 bytes are both
    // refused.
    void fromRegisterData()
    {
        QByteArray data(154, '\0');
        data[0] = char(0xFE);
        data[1] = char(0x01);
        data[152] = 0x12;
        data[153] = 0x34;
        const auto params = BmsParameters::fromRegisterData(data);
        QVERIFY(params);
        QCOMPARE(params->registers().size(), 77);
        QCOMPARE(params->registers()[0], 0xFE01);
        QCOMPARE(params->registers()[76], 0x1234);
        QCOMPARE(BmsParameters::fromRegisterData(data.first(152)), std::nullopt);
        QCOMPARE(BmsParameters::fromRegisterData(QByteArray(184, '\0')), std::nullopt);
    }

    // After switching to Chinese, category names, parameter names and switch texts all come back
    // in Chinese.
    void namesFollowTheLanguage()
    {
        S::setLocale(QStringLiteral("zh"));
        const auto categories = BmsParameters::categories();
        QCOMPARE(categories[0].name, QStringLiteral("基础参数"));
        QCOMPARE(categories[0].params[0].name(), QStringLiteral("MODBUS地址"));
        QCOMPARE(BmsParameters::definition(5).format(1), QStringLiteral("启用"));
    }
};

QTEST_GUILESS_MAIN(TestBmsParameters)
#include "tst_bms_parameters.moc"
