/*
 * Tests the CLI's parsing pieces without a board. These are hex text to bytes, integers with
 * register and index ranges, and command lines split into positional words, valued options and
 * flags. They also cover leading program options, whose simulation settings build up over two
 * reads, and a JSON writer whose output must equal QJsonDocument's byte for byte. The offline
 * `decode` command is checked on a status answer and a parameter answer. Most checks are data
 * driven: a `_data` slot fills rows and its partner fetches each row. Every parser returns a
 * `Parsed<T>`, which is either `ok()` with a `value()` or carries an `error()`.
 */
#include "cli/answer_frames.h"
#include "cli/cli_dispatch.h"
#include "cli/command_line.h"
#include "cli/hex_text.h"
#include "cli/integer_argument.h"
#include "cli/offline_commands.h"
#include "cli/program_options.h"
#include "core/models/bms_overview.h"
#include "core/output/json_value.h"
#include "core/parser/bms_parser.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

class TestCliParsing : public QObject
{
    Q_OBJECT

private slots:
    void parseHex_data();
    void parseHex();
    void hexArgumentsAreJoined();
    void formatHexWritesUpperCasePairs();
    void parseInteger_data();
    void parseInteger();
    void registerAndIndexRanges_data();
    void registerAndIndexRanges();
    void commandLine_data();
    void commandLine();
    void commandLineFlags();
    void programOptions_data();
    void programOptions();
    void simulationFaultsAddUp();
    void simulationBridgesAddUp();
    void simulationPacks_data();
    void simulationPacks();
    void jsonMatchesQJsonDocument_data();
    void jsonMatchesQJsonDocument();
    void jsonObjectKeepsInsertionOrder();
    void statusDecodeNamesEveryFieldRight();
    void parameterDecodeListsEveryIndex();

private:
    // Runs `decode` through `runCli` as a user would and returns the parsed output. A nonzero
    // status or output without a final newline gives an empty object, so later comparisons fail
    // instead of reading garbage.
    static QJsonObject decodeJson(const QByteArray &frame, const QStringList &options);
};

// These registrations let QTest columns hold optional values, where an empty optional marks a
// refused input.
Q_DECLARE_METATYPE(std::optional<QByteArray>)
Q_DECLARE_METATYPE(std::optional<qint64>)

void TestCliParsing::parseHex_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<std::optional<QByteArray>>("bytes"); // nullopt: refused

    const QByteArray fe0310 = QByteArray::fromHex("FE0310");
    QTest::newRow("plain") << "FE0310" << std::optional(fe0310);
    QTest::newRow("lower case") << "fe0310" << std::optional(fe0310);
    // Blanks, tabs and colons are dropped anywhere, even inside a pair, so "F E0310" still yields
    // FE 03 10.
    QTest::newRow("blanks and colons") << " fe 03:10\t" << std::optional(fe0310);
    QTest::newRow("blank inside a pair") << "F E0310" << std::optional(fe0310);
    // A 0x or 0X prefix is allowed once, in front, after any leading blanks. Rows below refuse it
    // on a later byte or in the middle.
    QTest::newRow("0x prefix") << "0xFE0310" << std::optional(fe0310);
    QTest::newRow("0X prefix after blanks") << "  0XFE 03 10" << std::optional(fe0310);
    // No digits is accepted and gives an empty byte array, also after a bare prefix.
    QTest::newRow("empty") << "" << std::optional(QByteArray());
    QTest::newRow("prefix only") << "0x" << std::optional(QByteArray());
    QTest::newRow("every digit") << "0123456789abcdefABCDEF"
                                 << std::optional(QByteArray::fromHex("0123456789abcdefABCDEF"));
    // The digit count is odd once separators are removed, so the last nibble would have no
    // partner.
    QTest::newRow("odd digits") << "FE0" << std::optional<QByteArray>();
    QTest::newRow("odd after separators") << "FE:03:1" << std::optional<QByteArray>();
    QTest::newRow("non-hex letter") << "FG" << std::optional<QByteArray>();
    QTest::newRow("0x on a later byte") << "0xFE 0x03" << std::optional<QByteArray>();
    QTest::newRow("0x not in front") << "FE0x03" << std::optional<QByteArray>();
    // A dash is not one of the accepted separators.
    QTest::newRow("dash separator") << "FE-03" << std::optional<QByteArray>();
    // Full-width digits are refused, so only ASCII hex digits count.
    QTest::newRow("non-ASCII digit") << QStringLiteral("FE\uFF10\uFF13") << std::optional<QByteArray>();
}

void TestCliParsing::parseHex()
{
    QFETCH(QString, text);
    QFETCH(std::optional<QByteArray>, bytes);
    // `::` calls the free parser, not this slot of the same name.
    const Parsed<QByteArray> parsed = ::parseHex(text);
    QCOMPARE(parsed.ok(), bytes.has_value());
    if (bytes)
        QCOMPARE(parsed.value(), *bytes);
    else
        QVERIFY(!parsed.error().isEmpty());
}

void TestCliParsing::hexArgumentsAreJoined()
{
    // Arguments are joined before digits are paired, so a pair may span two arguments: "03:1" and
    // "0" give 03 10.
    const Parsed<QByteArray> parsed = parseHexArguments({"0xFE", "03:1", "0"});
    QVERIFY(parsed.ok());
    QCOMPARE(parsed.value(), QByteArray::fromHex("FE0310"));
}

void TestCliParsing::formatHexWritesUpperCasePairs()
{
    // Upper-case pairs with one blank between them, no trailing blank, and an empty string for no
    // bytes.
    QCOMPARE(formatHex(QByteArray()), QString());
    QCOMPARE(formatHex(QByteArray::fromHex("0aff00")), QStringLiteral("0A FF 00"));
}

void TestCliParsing::parseInteger_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<std::optional<qint64>>("value");

    QTest::newRow("zero") << "0" << std::optional<qint64>(0);
    QTest::newRow("decimal") << "65535" << std::optional<qint64>(65535);
    // A leading zero does not switch to octal: "0010" reads as 10.
    QTest::newRow("leading zeros stay decimal") << "0010" << std::optional<qint64>(10);
    QTest::newRow("hex") << "0x1806" << std::optional<qint64>(0x1806);
    QTest::newRow("hex any case") << "0XfFfF" << std::optional<qint64>(0xFFFF);
    QTest::newRow("negative") << "-20" << std::optional<qint64>(-20);
    // The sign comes before the prefix, so -0x10 is -16.
    QTest::newRow("negative hex") << "-0x10" << std::optional<qint64>(-16);
    QTest::newRow("surrounding blanks") << " 12 " << std::optional<qint64>(12);
    QTest::newRow("empty") << "" << std::optional<qint64>();
    QTest::newRow("prefix only") << "0x" << std::optional<qint64>();
    QTest::newRow("minus only") << "-" << std::optional<qint64>();
    // Hex digits count only after a prefix; a plus sign, a fraction or a doubled minus is refused.
    QTest::newRow("hex digits without prefix") << "1A" << std::optional<qint64>();
    QTest::newRow("bad hex digit") << "0x1G" << std::optional<qint64>();
    QTest::newRow("fraction") << "1.0" << std::optional<qint64>();
    QTest::newRow("plus sign") << "+5" << std::optional<qint64>();
    QTest::newRow("double minus") << "--1" << std::optional<qint64>();
    QTest::newRow("word") << "abc" << std::optional<qint64>();
}

void TestCliParsing::parseInteger()
{
    QFETCH(QString, text);
    QFETCH(std::optional<qint64>, value);
    const Parsed<qint64> parsed = ::parseInteger(text);
    QCOMPARE(parsed.ok(), value.has_value());
    // Refused rows check only `ok()`; the error text is not examined here.
    if (value)
        QCOMPARE(parsed.value(), *value);
}

void TestCliParsing::registerAndIndexRanges_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("isRegister");
    QTest::addColumn<bool>("accepted");

    // Register values are 0..65535, as decimal or hex. Indices are 0..76, one for each of the 77
    // parameters.
    QTest::newRow("register 65535") << "65535" << true << true;
    QTest::newRow("register 0xFFFF") << "0xFFFF" << true << true;
    QTest::newRow("register 65536") << "65536" << true << false;
    QTest::newRow("register 0x10000") << "0x10000" << true << false;
    QTest::newRow("register -1") << "-1" << true << false;
    // Would wrap to a small number if the digits were accumulated without care.
    QTest::newRow("register 2^64 + 1") << "18446744073709551617" << true << false;
    // Far past any 64-bit range, so overflow must be caught as the digits are read.
    QTest::newRow("register 30 digits") << "999999999999999999999999999999" << true << false;
    QTest::newRow("index 0") << "0" << false << true;
    QTest::newRow("index 76") << "76" << false << true;
    QTest::newRow("index 0x4C") << "0x4C" << false << true;
    QTest::newRow("index 77") << "77" << false << false;
    QTest::newRow("index -1") << "-1" << false << false;
}

void TestCliParsing::registerAndIndexRanges()
{
    QFETCH(QString, text);
    QFETCH(bool, isRegister);
    QFETCH(bool, accepted);
    const bool ok = isRegister ? parseRegisterValue(text, "value").ok() : parseParamIndex(text).ok();
    QCOMPARE(ok, accepted);
}

void TestCliParsing::commandLine_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QStringList>("positional");
    QTest::addColumn<QString>("lang"); // empty: not given
    QTest::addColumn<bool>("help");
    QTest::addColumn<bool>("accepted");

    // Options may come before or after positional words, either as "--lang en" or "--lang=zh".
    QTest::newRow("option first") << QStringList{"--lang", "en", "FE"} << QStringList{"FE"} << "en" << false
                                  << true;
    QTest::newRow("option last, with =")
        << QStringList{"FE", "03", "--lang=zh"} << QStringList{"FE", "03"} << "zh" << false << true;
    QTest::newRow("last repetition wins")
        << QStringList{"--lang=zh", "--lang", "en"} << QStringList{} << "en" << false << true;
    // A dash followed by a digit, or "-inf", is taken as a positional word and not as an option.
    QTest::newRow("negative numbers are positional")
        << QStringList{"58", "-20", "-inf"} << QStringList{"58", "-20", "-inf"} << "" << false << true;
    // After "--", every word is positional, even ones that look like options.
    QTest::newRow("-- ends options") << QStringList{"--", "--lang", "-h"} << QStringList{"--lang", "-h"} << ""
                                     << false << true;
    // With -h or --help present, an unknown option is not an error. The expected positional list
    // is empty even when words such as FE were given.
    QTest::newRow("help wins over errors")
        << QStringList{"--bogus", "-h"} << QStringList{} << "" << true << true;
    QTest::newRow("long help") << QStringList{"FE", "--help"} << QStringList{} << "" << true << true;
    QTest::newRow("unknown option") << QStringList{"--bogus"} << QStringList{} << "" << false << false;
    QTest::newRow("unknown option with value")
        << QStringList{"--as=status"} << QStringList{} << "" << false << false;
    // A valued option at the end, with nothing after it, is refused.
    QTest::newRow("missing value") << QStringList{"FE", "--lang"} << QStringList{} << "" << false << false;
}

void TestCliParsing::commandLine()
{
    QFETCH(QStringList, arguments);
    QFETCH(QStringList, positional);
    QFETCH(QString, lang);
    QFETCH(bool, help);
    QFETCH(bool, accepted);

    // "lang" is the only valued option here and no flags are declared.
    const Parsed<CommandLine> line = parseCommandLine(arguments, {"lang"});
    QCOMPARE(line.ok(), accepted);
    if (!accepted) {
        QVERIFY(!line.error().isEmpty());
        return;
    }
    QCOMPARE(line.value().help, help);
    QCOMPARE(line.value().positional, positional);
    // `option` returns an optional; `value_or` maps an absent option to the empty column value.
    QCOMPARE(line.value().option("lang").value_or(QString()), lang);
}

void TestCliParsing::commandLineFlags()
{
    // "count" takes a value, so "3" is consumed and only "x" is positional. Flags take no value,
    // and "csv" was declared but never given.
    const Parsed<CommandLine> line =
        parseCommandLine({"--watch", "--count", "3", "x", "--json"}, {"count"}, {"watch", "json", "csv"});
    QVERIFY(line.ok());
    QCOMPARE(line.value().flags, QSet<QString>({"watch", "json"}));
    QVERIFY(!line.value().flag("csv"));
    QCOMPARE(line.value().option("count"), std::optional<QString>("3"));
    QCOMPARE(line.value().positional, QStringList{"x"});

    // A flag written with "=" is refused with a message that names it.
    const Parsed<CommandLine> valued = parseCommandLine({"--watch=yes"}, {}, {"watch"});
    QVERIFY(!valued.ok());
    QVERIFY2(valued.error().contains("--watch takes no value"), qPrintable(valued.error()));
}

void TestCliParsing::programOptions_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QStringList>("rest");
    QTest::addColumn<bool>("simulate");
    QTest::addColumn<int>("group");
    QTest::addColumn<QString>("deviceId");
    QTest::addColumn<bool>("tuned");

    // --simulate after the command word is not a leading option, so it stays in `rest`. Defaults
    // apply: group 1 and the default device id.
    QTest::newRow("none") << QStringList{"status", "--simulate"} << QStringList{"status", "--simulate"}
                          << false << 1 << "C0:FF:EE:00:00:01" << false;
    // Leading options are split off up to the first word that is not one. Any --sim-* option sets
    // `simulationTuned`.
    QTest::newRow("before the command")
        << QStringList{"--simulate", "--sim-group", "3", "--verbose", "status", "--device", "x"}
        << QStringList{"status", "--device", "x"} << true << 3 << "C0:FF:EE:00:00:01" << true;
    // The lower-case --sim-id comes back upper-cased. Group 0 is accepted, and the settings count
    // as tuned even without --simulate.
    QTest::newRow("with =") << QStringList{"--sim-id=c0:ff:ee:00:00:07", "--sim-group=0", "scan"}
                            << QStringList{"scan"} << false << 0 << "C0:FF:EE:00:00:07" << true;
    // An unknown option ends the split and stays in `rest` with everything after it.
    QTest::newRow("unknown option ends them")
        << QStringList{"--simulate", "--bogus", "scan"} << QStringList{"--bogus", "scan"} << true << 1
        << "C0:FF:EE:00:00:01" << false;
}

void TestCliParsing::programOptions()
{
    QFETCH(QStringList, arguments);
    QFETCH(QStringList, rest);
    QFETCH(bool, simulate);
    QFETCH(int, group);
    QFETCH(QString, deviceId);
    QFETCH(bool, tuned);
    // The order tested is to split the leading words, parse them against the program's option
    // lists, then read them into ProgramOptions.
    const LeadingOptions leading = splitLeadingOptions(arguments);
    QCOMPARE(leading.rest, rest);
    const Parsed<CommandLine> line =
        parseCommandLine(leading.options, programValueOptions(), programFlagOptions());
    QVERIFY(line.ok());
    const Parsed<ProgramOptions> options = readProgramOptions(line.value());
    QVERIFY(options.ok());
    QCOMPARE(options.value().simulate, simulate);
    QCOMPARE(options.value().simulation.uuidGroup, group);
    QCOMPARE(options.value().simulation.deviceId, deviceId);
    QCOMPARE(options.value().simulationTuned, tuned);
}

// --sim-fault may be given again, before the command and among its options; an unknown name names the
// known ones.
void TestCliParsing::simulationFaultsAddUp()
{
    const QStringList arguments{"--sim-fault", "write-refused", "--sim-fault=notifications-refused",
                                "params"};
    const LeadingOptions leading = splitLeadingOptions(arguments);
    QCOMPARE(leading.rest, QStringList{"params"});
    const Parsed<CommandLine> before =
        parseCommandLine(leading.options, programValueOptions(), programFlagOptions());
    QVERIFY(before.ok());
    const Parsed<ProgramOptions> first = readProgramOptions(before.value());
    QVERIFY(first.ok());
    QVERIFY(first.value().simulationTuned);
    const Parsed<CommandLine> among = parseCommandLine(
        {"--sim-fault", "write-reverts", "--sim-fault", "write-refused"}, programValueOptions());
    QVERIFY(among.ok());
    // Passing the first result as the base makes the faults given among the command's options add
    // to those given before it. The repeated write-refused adds nothing, so the list keeps three
    // entries in first-seen order.
    const Parsed<ProgramOptions> options = readProgramOptions(among.value(), first.value());
    QVERIFY(options.ok());
    QCOMPARE(options.value().simulation.faults,
             QList<SimulationFault>({SimulationFault::WriteRefused, SimulationFault::NotificationsRefused,
                                     SimulationFault::WriteReverts}));

    const Parsed<CommandLine> unknown =
        parseCommandLine({"--sim-fault", "write-lost"}, programValueOptions());
    // The name parses as an option value; it is refused only when read, with a message listing
    // every known fault.
    const Parsed<ProgramOptions> refused = readProgramOptions(unknown.value());
    QVERIFY(!refused.ok());
    QCOMPARE(refused.error(), QStringLiteral("unknown --sim-fault 'write-lost'; known: write-refused, "
                                             "write-ignores-one, write-reverts, notifications-refused"));
}

// --sim-bridge adds up as --sim-fault does, before the command and among its options.
void TestCliParsing::simulationBridgesAddUp()
{
    const LeadingOptions leading =
        splitLeadingOptions({"--sim-mtu", "23", "--sim-bridge", "noise", "status", "--sim-bridge=coalesced"});
    QCOMPARE(leading.rest, (QStringList{"status", "--sim-bridge=coalesced"}));
    const Parsed<CommandLine> before =
        parseCommandLine(leading.options, programValueOptions(), programFlagOptions());
    QVERIFY(before.ok());
    const Parsed<ProgramOptions> first = readProgramOptions(before.value());
    QVERIFY(first.ok());
    QVERIFY(first.value().simulationTuned);
    QCOMPARE(first.value().simulation.mtu, 23);
    const Parsed<CommandLine> among =
        parseCommandLine({"--sim-bridge=coalesced", "--sim-bridge", "noise"}, programValueOptions());
    QVERIFY(among.ok());
    const Parsed<ProgramOptions> options = readProgramOptions(among.value(), first.value());
    QVERIFY(options.ok());
    // "noise" from before the command comes first and "coalesced" from among its options follows.
    // The second "noise" is not repeated.
    QCOMPARE(options.value().simulation.bridges,
             (QList{SimulationBridge::Noise, SimulationBridge::Coalesced}));

    const Parsed<ProgramOptions> refused =
        readProgramOptions(parseCommandLine({"--sim-bridge", "lossy"}, programValueOptions()).value());
    QVERIFY(!refused.ok());
    QCOMPARE(
        refused.error(),
        QStringLiteral("unknown --sim-bridge 'lossy'; known: pieces-delayed, coalesced, noise, lost-piece"));
}

void TestCliParsing::simulationPacks_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("packs"); // 0: refused

    // With no --sim-packs the count is 1. A row of 0 means refused: 0, 9 and a word all fall
    // outside 1..8.
    QTest::newRow("default") << QStringList{"--simulate"} << 1;
    QTest::newRow("three") << QStringList{"--simulate", "--sim-packs", "3"} << 3;
    QTest::newRow("most") << QStringList{"--sim-packs=8"} << 8;
    QTest::newRow("none") << QStringList{"--sim-packs", "0"} << 0;
    QTest::newRow("too many") << QStringList{"--sim-packs", "9"} << 0;
    QTest::newRow("no number") << QStringList{"--sim-packs", "two"} << 0;
}

// --sim-packs takes 1..8 and counts as a --sim-* option, so it needs --simulate.
void TestCliParsing::simulationPacks()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, packs);
    const Parsed<CommandLine> line = parseCommandLine(arguments, programValueOptions(), programFlagOptions());
    QVERIFY(line.ok());
    const Parsed<ProgramOptions> options = readProgramOptions(line.value());
    QCOMPARE(options.ok(), packs != 0);
    if (!options.ok()) {
        // Each refusal names the option at the start of its message.
        QVERIFY2(options.error().startsWith("--sim-packs"), qPrintable(options.error()));
        return;
    }
    QCOMPARE(options.value().simPacks, packs);
    // Any count other than the default of 1 counts as tuned.
    QCOMPARE(options.value().simulationTuned, packs != 1);
}

void TestCliParsing::jsonMatchesQJsonDocument_data()
{
    QTest::addColumn<QJsonValue>("value");

    // Decoded values are products like 5312 * 0.01 whose shortest form is long.
    QTest::newRow("scaled voltage") << QJsonValue(5312 * 0.01);
    QTest::newRow("scaled cell voltage") << QJsonValue(33205 * 0.0001);
    QTest::newRow("negative fraction") << QJsonValue(-1500 * 0.001);
    // The largest 32-bit count times 0.1 is 429496729.5, the same value the status fixture's total
    // discharged holds below.
    QTest::newRow("large charge") << QJsonValue(4294967295 * 0.1);
    QTest::newRow("tiny") << QJsonValue(1e-7);
    QTest::newRow("huge") << QJsonValue(1e21);
    QTest::newRow("whole double") << QJsonValue(100.0);
    QTest::newRow("zero") << QJsonValue(0.0);
    // Quote, backslash, control characters and slash must be escaped, or left as they are, exactly
    // as QJsonDocument does.
    QTest::newRow("escapes") << QJsonValue(QStringLiteral("a\"b\\c\nd\te\x01\x1f/"));
    QTest::newRow("non-ASCII") << QJsonValue(QStringLiteral("总压过充 | uΩ °C"));
    QTest::newRow("bool") << QJsonValue(true);
}

void TestCliParsing::jsonMatchesQJsonDocument()
{
    QFETCH(QJsonValue, value);
    // The value is wrapped in a one-element array because QJsonDocument writes only arrays and
    // objects. Both sides use the compact form.
    const QByteArray expected = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);

    JsonValue ours;
    // Only the three kinds that the rows use are converted.
    if (value.isDouble())
        ours = value.toDouble();
    else if (value.isString())
        ours = value.toString();
    else
        ours = value.toBool();
    QCOMPARE(JsonValue(JsonArray{ours}).toCompactJson(), expected);
}

void TestCliParsing::jsonObjectKeepsInsertionOrder()
{
    // QJsonObject sorts its keys, whereas this writer must keep insertion order: z, a, m, b. A
    // default JsonValue is written as null.
    const JsonValue object(JsonObject{{"z", 1}, {"a", "text"}, {"m", JsonArray{}}, {"b", JsonValue()}});
    QCOMPARE(object.toCompactJson(), QByteArray(R"({"z":1,"a":"text","m":[],"b":null})"));
}

QJsonObject TestCliParsing::decodeJson(const QByteArray &frame, const QStringList &options)
{
    CliContext context;
    // No saved language, so only the --lang option chooses the output language.
    context.savedLanguage = [] { return std::optional<QString>(); };
    // The frame is passed as hex text, as it would be typed on the command line.
    const CliResult result =
        runCli(QStringList{"decode"} + options + QStringList{formatHex(frame)}, context, offlineCommands());
    if (result.exitCode != 0 || !result.out.endsWith('\n'))
        return {};
    return QJsonDocument::fromJson(result.out).object();
}

void TestCliParsing::statusDecodeNamesEveryFieldRight()
{
    const QByteArray data = answer_frames::statusBlockData();
    // The register data is wrapped in an answer frame, and `registerData` must echo the unwrapped
    // data back as hex.
    const QJsonObject json = decodeJson(answer_frames::readAnswer(data), {"--lang", "en"});
    QCOMPARE(json.value("kind").toString(), QStringLiteral("status"));
    QCOMPARE(json.value("registerData").toString(), formatHex(data));

    // The expected numbers come straight from the parser, so the JSON must carry them without
    // loss.
    const BmsOverview overview = BmsParser::parseOverview(data);
    const QJsonObject o = json.value("overview").toObject();
    QCOMPARE(o.size(), 17);
    QCOMPARE(o.value("bmsSn").toString(), QStringLiteral("BMS-0042"));
    QCOMPARE(o.value("packSn").toString(), QStringLiteral("PACK-7"));
    QCOMPARE(o.value("protLevel1").toString(), QStringLiteral("Total OV | Cell OV"));
    QCOMPARE(o.value("protLevel2").toString(), QStringLiteral("Short Circuit"));
    QCOMPARE(o.value("cycleCount").toInt(), 12);
    // Exact equality: the printed numbers must read back as the very doubles the decoder made.
    const QList<std::pair<const char *, double>> numbers{
        {"totalVoltage", overview.totalVoltage()},
        {"totalCurrent", overview.totalCurrent()},
        {"soc", overview.soc()},
        {"soh", overview.soh()},
        {"capacity", overview.capacity()},
        {"maxCellVoltage", overview.maxCellVoltage()},
        {"minCellVoltage", overview.minCellVoltage()},
        {"maxVoltageDiff", overview.maxVoltageDiff()},
        {"mosTemp", overview.mosTemp()},
        {"maxCellTemp", overview.maxCellTemp()},
        {"minCellTemp", overview.minCellTemp()},
    };
    for (const auto &[key, expected] : numbers)
        QVERIFY2(o.value(key).toDouble() == expected, key);

    // There are 15 status entries, each with a label, a key and an active state.
    const QJsonArray sysStatus = o.value("sysStatus").toArray();
    QCOMPARE(sysStatus.size(), 15);
    QCOMPARE(sysStatus[0].toObject(),
             (QJsonObject{{"label", "Charge MOS"}, {"key", "CMOS_FLAG"}, {"active", true}}));
    QCOMPARE(sysStatus[1].toObject().value("active").toBool(), false);
    QCOMPARE(sysStatus[4].toObject().value("key").toString(), QStringLiteral("CSG_FLAG"));
    QCOMPARE(sysStatus[4].toObject().value("active").toBool(), true);

    const QJsonObject d = json.value("detail").toObject();
    QCOMPARE(d.size(), 17);
    // These are fixed values of the fixture, not recomputed by the parser as above.
    QCOMPARE(d.value("totalVoltage").toDouble(), 53.12);
    QCOMPARE(d.value("totalCurrent").toDouble(), -1.5);
    QCOMPARE(d.value("soc").toDouble(), 85.5);
    QCOMPARE(d.value("soh").toDouble(), 98.7);
    QCOMPARE(d.value("capacity").toDouble(), 100.0);
    QCOMPARE(d.value("totalCharged").toDouble(), 10000.0);
    QCOMPARE(d.value("totalDischarged").toDouble(), 429496729.5);
    QCOMPARE(d.value("cycleCount").toInt(), 12);
    QCOMPARE(d.value("chargeCount").toInt(), 34);
    QCOMPARE(d.value("protLevel1").toString(), QStringLiteral("Total OV | Cell OV"));
    QCOMPARE(d.value("protLevel2").toString(), QStringLiteral("Short Circuit"));
    QCOMPARE(d.value("protLevel3").toString(), QStringLiteral("Discharge MOS Fault"));
    QCOMPARE(d.value("sysStatusText").toString(), QStringLiteral("Charge MOS | Charging | Discharging"));
    QCOMPARE(d.value("tempCount").toInt(), 4);
    QCOMPARE(d.value("cellCount").toInt(), 4);
    QCOMPARE(d.value("temperatures").toArray().size(), 8);
    QCOMPARE(d.value("temperatures").toArray()[2].toDouble(), -5.2);
    QCOMPARE(d.value("cellVoltages").toArray().size(), 4);
    QCOMPARE(d.value("cellVoltages").toArray()[1].toDouble(), 3.3205);
}

void TestCliParsing::parameterDecodeListsEveryIndex()
{
    // A parameter answer decodes to a raw register list and a described parameter list, both with
    // one entry for each index.
    const QJsonObject json =
        decodeJson(answer_frames::readAnswer(answer_frames::parameterBlockData()), {"--lang", "en"});
    QCOMPARE(json.value("kind").toString(), QStringLiteral("parameters"));

    const QList<std::uint16_t> expected = answer_frames::parameterRegisters();
    const QJsonArray registers = json.value("registers").toArray();
    const QJsonArray parameters = json.value("parameters").toArray();
    QCOMPARE(registers.size(), 77);
    QCOMPARE(parameters.size(), 77);
    // Each parameter carries its own index, equal to its position in the list.
    for (int i = 0; i < 77; ++i) {
        QCOMPARE(registers[i].toInt(), int(expected[i]));
        QCOMPARE(parameters[i].toObject().value("index").toInt(), i);
    }
    QCOMPARE(parameters[5].toObject().value("text").toString(), QStringLiteral("ON"));
    // The whole object is compared, so it must hold exactly these five keys.
    QCOMPARE(parameters[6].toObject(), (QJsonObject{{"index", 6},
                                                    {"name", "OV Chg Threshold"},
                                                    {"category", "Total Voltage Protection"},
                                                    {"text", "58.40"},
                                                    {"unit", "V"}}));
    // Register 7 of the fixture holds 707 steps of 10 ms.
    QCOMPARE(parameters[7].toObject().value("text").toString(), QStringLiteral("7070"));
    // The last index, 76, is the end of the range, matching `parseParamIndex`.
    QCOMPARE(parameters[76].toObject().value("category").toString(), QStringLiteral("Heating & SOC"));
}

QTEST_GUILESS_MAIN(TestCliParsing)
#include "tst_cli_parsing.moc"
