/*
 * Drives the built command-line program as a child process and checks its exit status, stdout and
 * stderr, either exactly or by the part that matters. Every test gets a fresh temporary directory
 * from init(), and environment() makes it both the config home and the home directory, so settings
 * and history files written by one run are seen only by later runs of the same test. run() starts
 * the program with no terminal and turns a hang or a crash into a Run whose exit code is -1;
 * simulate() adds --simulate and the virtual clock on top of it. Offline commands (crc, frame,
 * decode, format, to-register, catalogue) are checked against fixed answers and live commands
 * against the simulated board, while the settings tests write damaged or unreadable files by hand
 * before running. The data rows use status 0 for success, 2 for bad input or usage, and 1 for a
 * failure while running.
 */
#include "cli/answer_frames.h"
#include "core/l10n/locale_storage.h"
#include "core/modbus/crc16.h"
#include "platform/settings_key_value_store.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>
#include <algorithm>
#include <csignal>
#include <sys/stat.h>
#include <unistd.h>

// Runs the built ohmtrail-cli as scripts do, with a settings directory of its own.
class TestCliEndToEnd : public QObject
{
    Q_OBJECT

private slots:
    // QtTest calls init before every test function and every data row, so each one starts with an
    // empty settings directory.
    void init();

    // Offline commands whose whole stdout is known: each row's output is compared with the
    // expected text plus the newline the program ends it with.
    void printsResult_data();
    void printsResult();
    void refusesBadInput_data();
    void refusesBadInput();
    void printsHelp_data();
    void printsHelp();
    void noArgumentsPrintsUsageAsError();
    void writeFrameSizes();
    void decodesFullAnswers();
    void savedLanguageIsTheDefault();
    void systemLanguageIsTheDefault_data();
    void systemLanguageIsTheDefault();
    void damagedSettingsKeepTheLanguage();

    void simulatedStatusFormats_data();
    void simulatedStatusFormats();
    void simulatedWatchCountsAnswers();
    void simulatedWatchEndsCleanlyOnSigint();
    void simulatedParams();
    void simulatedSetNeedsThePassword();
    void damagedPasswordIsNeverTheDefault();
    void unreadableSettingsFileIsLeftAlone_data();
    void unreadableSettingsFileIsLeftAlone();
    void simulatedMosSwitch();
    void simulatedAddressChangeCutsTheBoardOff();
    void simulatedResetNeedsConfirmation();
    void simulatedFailuresAreClear();
    void simulatedBankOfPacks();
    void simulatedBridgeAtMtu23_data();
    void simulatedBridgeAtMtu23();
    void simulatedAdapter();
    void liveUsage_data();
    void liveUsage();
    void logsOnlyWithVerbose();
    void recordedHourReadsAsMinutes();
    void historyNeverCreatesAFile();

private:
    // Outcome of one child run. The default exitCode of -1 is what run() returns when the program
    // outlived its guard or did not exit normally, so any check of the status against 0, 1 or 2
    // fails on it.
    struct Run
    {
        int exitCode = -1;
        QByteArray out;
        QByteArray err;
    };

    // Runs without a controlling terminal, as from a script or a service.
    Run run(const QStringList &arguments, const QHash<QString, QString> &extraEnvironment = {},
            int guardMs = 30000) const;
    // A --simulate run on the virtual clock, so that simulated seconds take no real time.
    Run simulate(const QStringList &arguments, const QHash<QString, QString> &extraEnvironment = {}) const;
    // Starts from the test's own environment, so PATH and the like still reach the program.
    QProcessEnvironment environment(const QHash<QString, QString> &extra) const;
    void saveLanguage(const QString &code) const;

    // Held through a pointer so init() can drop the previous test's directory, which removes it,
    // and make a new one.
    std::unique_ptr<QTemporaryDir> m_configHome;
};

void TestCliEndToEnd::init()
{
    m_configHome = std::make_unique<QTemporaryDir>();
    // A directory that could not be made would send every later run to a bad path, so the test
    // stops here instead.
    QVERIFY(m_configHome->isValid());
}

QProcessEnvironment TestCliEndToEnd::environment(const QHash<QString, QString> &extra) const
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Both variables point at the temporary directory: settings are looked up under
    // XDG_CONFIG_HOME and the default history file under HOME (see historyNeverCreatesAFile), so
    // no run touches the real user's files.
    environment.insert("XDG_CONFIG_HOME", m_configHome->path());
    environment.insert("HOME", m_configHome->path());
    // A password in the outer environment would unlock set and password runs that these tests
    // expect to be refused; a test can still supply one through extra.
    environment.remove("OHMTRAIL_ADMIN_PASSWORD");
    // Extras are inserted last, so they win over the system values. An empty value sets the
    // variable to the empty string rather than removing it, which the language test uses to blank
    // LC_ALL and the like.
    for (auto it = extra.cbegin(); it != extra.cend(); ++it)
        environment.insert(it.key(), it.value());
    return environment;
}

TestCliEndToEnd::Run TestCliEndToEnd::simulate(const QStringList &arguments,
                                               const QHash<QString, QString> &extraEnvironment) const
{
    QHash<QString, QString> extra = extraEnvironment;
    // Makes simulated seconds free, so a watch of 3600 answers costs only CPU time.
    extra.insert("OHMTRAIL_SIM_CLOCK", "virtual");
    // Virtual time costs only CPU, but a long simulated run under the sanitizers on a busy machine can
    // take a while: the guard against a hung program is generous.
    return run(QStringList{"--simulate"} + arguments, extra, 180000);
}

TestCliEndToEnd::Run TestCliEndToEnd::run(const QStringList &arguments,
                                          const QHash<QString, QString> &extraEnvironment, int guardMs) const
{
    QProcess process;
    process.setProcessEnvironment(environment(extraEnvironment));
    // Runs in the child before the program starts: setsid() opens a new session with no
    // controlling terminal, so nothing can be asked interactively and the program must rely on
    // --yes or environment variables, as the reset test expects.
    process.setChildProcessModifier([] { ::setsid(); });
    // OHMTRAIL_CLI_PATH must be a string literal for QStringLiteral; it names the built program.
    process.start(QStringLiteral(OHMTRAIL_CLI_PATH), arguments);
    // A timeout and a crash both return the default Run, so the caller sees exitCode -1 and empty
    // output rather than a partial result.
    if (!process.waitForFinished(guardMs) || process.exitStatus() != QProcess::NormalExit)
        return {};
    return {process.exitCode(), process.readAllStandardOutput(), process.readAllStandardError()};
}

// Where the program's settings store lives under XDG_CONFIG_HOME.
void TestCliEndToEnd::saveLanguage(const QString &code) const
{
    // Writes through the same store class the program uses, at the path it reads, so the next run
    // starts with this language saved.
    SettingsKeyValueStore store(m_configHome->filePath("Ohmtrail/Ohmtrail.conf"));
    saveLocale(store, code);
}

void TestCliEndToEnd::printsResult_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("out"); // without the final newline

    // The plain input and the split form below must give the same CRC. This shows that 0x
    // prefixes, colons and spaces are dropped and that the arguments are joined before hashing.
    QTest::newRow("crc check value") << QStringList{"crc", "313233343536373839"} << "4B37";
    QTest::newRow("crc of joined arguments")
        << QStringList{"crc", "0x31:32 33", "3435", "36 37:38", "39"} << "4B37";
    // An empty hex string is accepted and leaves the CRC at its initial value, FFFF.
    QTest::newRow("crc of nothing") << QStringList{"crc", ""} << "FFFF";
    QTest::newRow("crc with leading zero") << QStringList{"crc", "01"} << "807E";

    // Read requests are address FE, function 03, start register, register count and the CRC. frame
    // params reads 0x4D = 77 registers from 0x1100, the same 77 that params --json reports later.
    QTest::newRow("frame status") << QStringList{"frame", "status"} << "FE 03 10 00 00 5C 55 3C";
    QTest::newRow("frame params") << QStringList{"frame", "params"} << "FE 03 11 00 00 4D 94 CC";
    // A write of nothing is function 10, start 0x1100, count 0 and byte count 0, then the CRC. Two
    // values give count 2, byte count 4 and the values big-endian, with 65535 as FF FF.
    QTest::newRow("frame write nothing") << QStringList{"frame", "write"} << "FE 10 11 00 00 00 00 FA 5C";
    QTest::newRow("frame write two") << QStringList{"frame", "write", "0x1234", "65535"}
                                     << "FE 10 11 00 00 02 04 12 34 FF FF 45 EE";
    // Each command writes one register with function 10: register, count 1, byte count 2, the
    // value, then the CRC. The last row gives the register in decimal (6150 is 0x1806) and the
    // value in hex, and must match the first row byte for byte.
    const QList<std::tuple<const char *, const char *, const char *>> commands{
        {"0x1806", "1", "FE 10 18 06 00 01 02 00 01 BA 03"},
        {"0x1806", "0", "FE 10 18 06 00 01 02 00 00 7B C3"},
        {"0x1807", "1", "FE 10 18 07 00 01 02 00 01 BB D2"},
        {"0x1807", "0", "FE 10 18 07 00 01 02 00 00 7A 12"},
        {"0x1800", "1", "FE 10 18 00 00 01 02 00 01 BA 65"},
        {"0x1801", "1", "FE 10 18 01 00 01 02 00 01 BB B4"},
        {"0x1802", "1", "FE 10 18 02 00 01 02 00 01 BB 87"},
        {"0x1803", "1", "FE 10 18 03 00 01 02 00 01 BA 56"},
        {"6150", "0x1", "FE 10 18 06 00 01 02 00 01 BA 03"},
    };
    for (const auto &[reg, value, frame] : commands) {
        // addRow builds each row's name from the tuple, so rows are told apart in the test log.
        QTest::addRow("frame command %s %s", reg, value)
            << QStringList{"frame", "command", reg, value} << frame;
    }

    // Two data bytes match neither block length, so without --as the kind stays unknown.
    QTest::newRow("decode unknown kind")
        << QStringList{"decode", "FE 03 02 12 34"} << R"({"registerData":"12 34","kind":"unknown"})";
    // The address byte and any bytes after the counted data are not checked: the third byte, 02,
    // alone says how much data to take.
    QTest::newRow("decode ignores address and CRC")
        << QStringList{"decode", "01 03 02 12 34 00 00 99"} << R"({"registerData":"12 34","kind":"unknown"})";
    // A byte count of 0 takes no data; the two trailing bytes sit where the CRC would be and are
    // not checked.
    QTest::newRow("decode frame without CRC")
        << QStringList{"decode", "FE 03 00 AA BB"} << R"({"registerData":"","kind":"unknown"})";
    // --as status forces the status decoder onto data far too short for it. Missing fields come
    // out as zeros, empty arrays and placeholders rather than as an error.
    QTest::newRow("decode short data as status")
        << QStringList{"decode", "--lang", "en", "--as", "status", "FE 03 02 12 34"}
        << R"({"registerData":"12 34","kind":"status","overview":{"bmsSn":"--","packSn":"--","totalVoltage":0,)"
           R"("totalCurrent":0,"soc":0,"soh":0,"capacity":0,"cycleCount":0,"protLevel1":"None","protLevel2":"None",)"
           R"("sysStatus":[],"maxCellVoltage":0,"minCellVoltage":0,"maxVoltageDiff":0,"mosTemp":0,)"
           R"("maxCellTemp":0,"minCellTemp":0},"detail":{"totalVoltage":0,"totalCurrent":0,"soc":0,"soh":0,)"
           R"("capacity":0,"totalCharged":0,"totalDischarged":0,"cycleCount":0,"chargeCount":0,)"
           R"("protLevel1":"None","protLevel2":"None","protLevel3":"None","sysStatusText":"Standby",)"
           R"("tempCount":0,"cellCount":0,"temperatures":[],"cellVoltages":[]}})";

    // The register index selects the scaling: index 6 divides by 100 (5840 gives 58.40), index 7
    // counts tens of ms (50 gives 500), and index 1 shows one decimal.
    QTest::newRow("format scaled") << QStringList{"format", "6", "5840"} << "58.40";
    QTest::newRow("format tens of ms") << QStringList{"format", "7", "50"} << "500";
    QTest::newRow("format one decimal") << QStringList{"format", "1", "1000"} << "100.0";
    // The raw value is printed as given, 65516, and not read back as a signed -20.
    QTest::newRow("format temperature unsigned") << QStringList{"format", "58", "65516"} << "65516";
    // --lang may come before or after the positional arguments, as --lang=zh after them shows. A
    // switch index prints a word, here ON for 0xFFFF.
    QTest::newRow("format switch en") << QStringList{"format", "--lang", "en", "5", "0xFFFF"} << "ON";
    QTest::newRow("format switch zh") << QStringList{"format", "5", "0", "--lang=zh"} << "禁用";

    // The inverse of format: 58.4 at index 6 times 100 is 5840, 3.65 at index 14 times 1000 is
    // 3650, and 500 ms at index 7 is 50 tens.
    QTest::newRow("to-register volts") << QStringList{"to-register", "6", "58.4"} << "5840";
    QTest::newRow("to-register cell volts") << QStringList{"to-register", "14", "3.65"} << "3650";
    QTest::newRow("to-register ms") << QStringList{"to-register", "7", "500"} << "50";
    // Rounding is half away from zero: 2.5 gives 3, and -0.5 at index 42 gives -1, stored as its
    // 16-bit two's complement 65535.
    QTest::newRow("to-register half up") << QStringList{"to-register", "2", "2.5"} << "3";
    // Negative temperatures wrap to 16 bits: -20 becomes 65536 - 20 = 65516, and the lowest
    // allowed, -32768, becomes 32768.
    QTest::newRow("to-register negative temperature") << QStringList{"to-register", "58", "-20"} << "65516";
    QTest::newRow("to-register negative half away from zero")
        << QStringList{"to-register", "42", "-0.5"} << "65535";
    QTest::newRow("to-register lowest temperature") << QStringList{"to-register", "58", "-32768"} << "32768";
    // 655.35 times 100 = 65535 is the largest value that fits; 655.36 is refused further down.
    QTest::newRow("to-register top of range") << QStringList{"to-register", "6", "655.35"} << "65535";
    // The index may be given in hex, and blanks around the number are trimmed.
    QTest::newRow("to-register blanks") << QStringList{"to-register", "0x06", " 58.4 "} << "5840";
}

void TestCliEndToEnd::printsResult()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, out);
    const Run result = run(arguments);
    // stderr is compared first, so an error message shows in the failure report before the status
    // does.
    QCOMPARE(QString::fromUtf8(result.err), QString());
    QCOMPARE(result.exitCode, 0);
    // The match is exact: the program prints the result, one newline and nothing else.
    QCOMPARE(QString::fromUtf8(result.out), out + u'\n');
}

void TestCliEndToEnd::refusesBadInput_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("reason"); // a part of the message

    QTest::newRow("unknown command") << QStringList{"bogus"} << "bogus";
    QTest::newRow("unknown top-level option") << QStringList{"--bogus"} << "--bogus";
    // crc does not take --lang and rejects it as an unknown option.
    QTest::newRow("unknown command option") << QStringList{"crc", "--lang", "en", "00"} << "--lang";

    // Hex input needs whole bytes, so three digits are refused.
    QTest::newRow("crc odd digits") << QStringList{"crc", "313"} << "odd";
    QTest::newRow("crc non-hex") << QStringList{"crc", "31 3G"} << "G";
    QTest::newRow("crc missing hex") << QStringList{"crc"} << "HEX";

    // The message for a missing kind is expected to name the kinds, status among them.
    QTest::newRow("frame missing kind") << QStringList{"frame"} << "status";
    QTest::newRow("frame unknown kind") << QStringList{"frame", "read"} << "read";
    QTest::newRow("frame status extra") << QStringList{"frame", "status", "1"} << "no arguments";
    QTest::newRow("frame command missing value") << QStringList{"frame", "command", "0x1806"} << "VALUE";
    // 0x10000 is one past the largest 16-bit register.
    QTest::newRow("frame command register too big")
        << QStringList{"frame", "command", "0x10000", "1"} << "0x10000";
    QTest::newRow("frame command negative value") << QStringList{"frame", "command", "0x1806", "-1"} << "-1";
    QTest::newRow("frame command value not a number")
        << QStringList{"frame", "command", "0x1806", "on"} << "on";
    // 65536 is one past the largest 16-bit value.
    QTest::newRow("frame write value too big") << QStringList{"frame", "write", "1", "65536"} << "65536";
    // Builds 128 values, 0 to 127. Their 2 × 128 = 256 data bytes cannot fit a one-byte byte
    // count, so the write is refused and stderr must contain 127.
    QStringList tooMany{"frame", "write"};
    for (int i = 0; i < 128; ++i)
        tooMany << QString::number(i);
    QTest::newRow("frame write 128 values") << tooMany << "127";

    // Byte count 2, but only one data byte follows.
    QTest::newRow("decode too short") << QStringList{"decode", "FE 03 02 12"} << "too short";
    // An answer whose function code has the high bit set, 0x83, is refused with that code in the
    // message, and so is a write echo with function 0x10.
    QTest::newRow("decode exception answer")
        << QStringList{"decode", "FE 83 02 C0 F1"} << "function code 0x83";
    QTest::newRow("decode write echo")
        << QStringList{"decode", "FE 10 11 00 00 4D 00 00"} << "function code 0x10";
    // Byte count 4, but only three data bytes follow.
    QTest::newRow("decode byte count too large")
        << QStringList{"decode", "FE 03 04 12 34 56"} << "byte count 4";
    QTest::newRow("decode odd digits") << QStringList{"decode", "FE 03 02 12 3"} << "odd";
    QTest::newRow("decode non-hex") << QStringList{"decode", "FE 03 02 12 ZZ"} << "Z";
    QTest::newRow("decode missing hex") << QStringList{"decode", "--lang", "en"} << "HEX";
    QTest::newRow("decode unknown language")
        << QStringList{"decode", "--lang", "fr", "FE 03 02 12 34"} << "fr";
    QTest::newRow("decode unknown kind")
        << QStringList{"decode", "--as", "overview", "FE 03 02 12 34"} << "overview";
    // --as parameters needs 154 data bytes, two for each of the 77 parameter registers, and the
    // message says so.
    QTest::newRow("decode parameters of wrong length")
        << QStringList{"decode", "--as", "parameters", "FE 03 02 12 34"} << "154";

    QTest::newRow("catalogue extra argument") << QStringList{"catalogue", "0"} << "no arguments";
    // Index 77 is refused; the parameter block has 77 registers.
    QTest::newRow("format index 77") << QStringList{"format", "77", "0"} << "77";
    QTest::newRow("format raw too big") << QStringList{"format", "6", "65536"} << "65536";
    QTest::newRow("format missing raw") << QStringList{"format", "6"} << "RAW";

    QTest::newRow("to-register index 77") << QStringList{"to-register", "77", "1"} << "77";
    // The message shows the scaled raw value: -5 times 100 = -500 is below zero, and 655.36 gives
    // 65536, above 65535.
    QTest::newRow("to-register negative volts") << QStringList{"to-register", "6", "-5"} << "-500";
    QTest::newRow("to-register above range") << QStringList{"to-register", "6", "655.36"} << "65536";
    // -32769 is one below the signed 16-bit range.
    QTest::newRow("to-register below temperature range")
        << QStringList{"to-register", "58", "-32769"} << "-32769";
    // -10 ms is -1 in tens of ms, and the message shows that -1.
    QTest::newRow("to-register negative ms") << QStringList{"to-register", "7", "-10"} << "-1";
    QTest::newRow("to-register word") << QStringList{"to-register", "6", "abc"} << "abc";
    // inf and nan are refused by name, and a decimal comma is not accepted.
    QTest::newRow("to-register infinity") << QStringList{"to-register", "6", "inf"} << "inf";
    QTest::newRow("to-register nan") << QStringList{"to-register", "6", "nan"} << "nan";
    QTest::newRow("to-register decimal comma") << QStringList{"to-register", "6", "58,4"} << "58,4";
}

void TestCliEndToEnd::refusesBadInput()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, reason);
    const Run result = run(arguments);
    // 2 is the status for bad input, and nothing may reach stdout, so a script never reads a
    // partial result.
    QCOMPARE(result.exitCode, 2);
    QCOMPARE(result.out, QByteArray());
    const QString message = QString::fromUtf8(result.err);
    QVERIFY2(message.contains(reason), qPrintable(message));
}

void TestCliEndToEnd::printsHelp_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("usage"); // how the text starts

    QTest::newRow("top level") << QStringList{"--help"} << "Usage: ohmtrail-cli COMMAND";
    QTest::newRow("top level short") << QStringList{"-h"} << "Usage: ohmtrail-cli COMMAND";
    // Each offline command has its own usage text, starting with its name.
    for (const char *command : {"frame", "crc", "decode", "catalogue", "format", "to-register", "password"}) {
        QTest::addRow("%s", command) << QStringList{command, "--help"}
                                     << QStringLiteral("Usage: ohmtrail-cli %1").arg(command);
    }
    // Help asked after a kind falls back to the usage of the frame command.
    QTest::newRow("frame write") << QStringList{"frame", "write", "--help"} << "Usage: ohmtrail-cli frame";
    // --help or -h anywhere wins over arguments that would otherwise be refused; here the unknown
    // language fr and the non-hex ZZ are never reported.
    QTest::newRow("despite bad arguments")
        << QStringList{"decode", "--lang", "fr", "ZZ", "-h"} << "Usage: ohmtrail-cli decode";
}

void TestCliEndToEnd::printsHelp()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, usage);
    const Run result = run(arguments);
    QCOMPARE(result.exitCode, 0);
    QCOMPARE(result.err, QByteArray());
    QVERIFY2(QString::fromUtf8(result.out).startsWith(usage), result.out.constData());
}

void TestCliEndToEnd::noArgumentsPrintsUsageAsError()
{
    // With nothing to do, the usage goes to stderr with status 2 as a usage error, not to stdout
    // as --help sends it.
    const Run result = run({});
    QCOMPARE(result.exitCode, 2);
    QCOMPARE(result.out, QByteArray());
    QVERIFY(result.err.startsWith("Usage: ohmtrail-cli"));
}

void TestCliEndToEnd::writeFrameSizes()
{
    // 77 values is the length of the parameter block, and 127 is the most a write accepts.
    for (const int count : {77, 127}) {
        QStringList arguments{"frame", "write"};
        for (int i = 0; i < count; ++i)
            arguments << QString::number(1000 + i);
        const Run result = run(arguments);
        QCOMPARE(result.exitCode, 0);
        // fromHex skips the spaces between bytes and the final newline.
        const QByteArray frame = QByteArray::fromHex(result.out);
        // Nine fixed bytes (address, function, start, count, byte count, CRC) plus two per value:
        // 9 + 154 = 163 for 77 values, and 9 + 254 = 263 for 127.
        QCOMPARE(frame.size(), 9 + 2 * count);
        // Count and byte count are single bytes here: for 77 they are 0x4D and 0x9A (154), and for
        // 127 they are 0x7F and 0xFE (254).
        QCOMPARE(frame.first(7), QByteArray::fromHex("FE101100") + char(0) + char(count) + char(2 * count));
        QCOMPARE(frame.sliced(7, 2), QByteArray::fromHex("03E8")); // the first value, 1000
        // The CRC is recomputed over all but the last two bytes and must appear low byte first.
        const std::uint16_t crc = crc16(frame.first(frame.size() - 2));
        QCOMPARE(std::uint8_t(frame[frame.size() - 2]), std::uint8_t(crc & 0xFF));
        QCOMPARE(std::uint8_t(frame[frame.size() - 1]), std::uint8_t(crc >> 8));
    }
    // QStringList(77, "0") gives 77 zero values. The printed frame must begin with the header the
    // loop checked, in the program's spaced upper-case form.
    const Run result77 = run(QStringList{"frame", "write"} + QStringList(77, "0"));
    QVERIFY(result77.out.startsWith("FE 10 11 00 00 4D 9A "));
}

void TestCliEndToEnd::decodesFullAnswers()
{
    // The ':' separator here, ' ' and no separator below exercise all three hex input forms.
    const Run status =
        run({"decode", answer_frames::readAnswer(answer_frames::statusBlockData()).toHex(':')});
    QCOMPARE(status.exitCode, 0);
    // The answer is one line of JSON.
    QCOMPARE(status.out.count('\n'), 1);
    const QJsonObject statusJson = QJsonDocument::fromJson(status.out).object();
    QCOMPARE(statusJson.value("kind").toString(), QStringLiteral("status"));
    // Chinese by default, and valid UTF-8 on the way out.
    QCOMPARE(statusJson.value("detail").toObject().value("protLevel3").toString(),
             QStringLiteral("放电MOS损坏"));

    const Run parameters = run({"decode", "--lang", "en",
                                answer_frames::readAnswer(answer_frames::parameterBlockData()).toHex(' ')});
    QCOMPARE(parameters.exitCode, 0);
    const QJsonObject parametersJson = QJsonDocument::fromJson(parameters.out).object();
    QCOMPARE(parametersJson.value("kind").toString(), QStringLiteral("parameters"));
    // Parameter 6 formats to 58.40, as format 6 5840 does above.
    QCOMPARE(parametersJson.value("parameters").toArray()[6].toObject().value("text").toString(),
             QStringLiteral("58.40"));

    // The length decides the kind unless --as says otherwise.
    const Run forced = run(
        {"decode", "--as", "status", answer_frames::readAnswer(answer_frames::parameterBlockData()).toHex()});
    QCOMPARE(forced.exitCode, 0);
    QCOMPARE(QJsonDocument::fromJson(forced.out).object().value("kind").toString(), QStringLiteral("status"));
}

void TestCliEndToEnd::savedLanguageIsTheDefault()
{
    // Each helper runs the program afresh, so every call sees what saveLanguage last left in the
    // settings file.
    const auto firstCategory = [this](const QStringList &options) {
        const Run result = run(QStringList{"catalogue"} + options);
        return QJsonDocument::fromJson(result.out).array().first().toObject().value("name").toString();
    };
    const auto level1 = [this] {
        const Run result = run({"decode", "--as", "status", "FE 03 02 12 34"});
        return QJsonDocument::fromJson(result.out).object()["overview"].toObject()["protLevel1"].toString();
    };

    // With nothing saved, these checks expect the Chinese texts.
    QCOMPARE(firstCategory({}), QStringLiteral("基础参数"));
    QCOMPARE(level1(), QStringLiteral("无"));

    // Once en is saved, catalogue, decode and format all switch to English, while --lang zh still
    // overrides the saved value for one run.
    saveLanguage("en");
    QCOMPARE(firstCategory({}), QStringLiteral("Basic"));
    QCOMPARE(level1(), QStringLiteral("None"));
    QCOMPARE(run({"format", "5", "1"}).out, QByteArray("ON\n"));
    QCOMPARE(firstCategory({"--lang", "zh"}), QStringLiteral("基础参数"));

    // Saving zh over en takes effect at the next start.
    saveLanguage("zh");
    QCOMPARE(firstCategory({}), QStringLiteral("基础参数"));
}

// Without --lang and without a saved language the system's language decides, by the window's rule: an
// English system gets English through and through (no Han character anywhere in the answer).
void TestCliEndToEnd::systemLanguageIsTheDefault_data()
{
    QTest::addColumn<QString>("saved"); // empty: none saved
    QTest::addColumn<QString>("lang");  // LANG; LC_ALL and LC_MESSAGES are unset
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<bool>("english");
    // German and C systems get Chinese like a Chinese one; only the English system yields English.
    QTest::newRow("English system") << ""
                                    << "en_US.UTF-8" << QStringList() << true;
    QTest::newRow("Chinese system") << ""
                                    << "zh_CN.UTF-8" << QStringList() << false;
    QTest::newRow("German system") << ""
                                   << "de_DE.UTF-8" << QStringList() << false;
    QTest::newRow("C locale") << ""
                              << "C.UTF-8" << QStringList() << false;
    // A saved language beats LANG, and --lang beats a saved one.
    QTest::newRow("saved zh beats the English system") << "zh"
                                                       << "en_US.UTF-8" << QStringList() << false;
    QTest::newRow("--lang beats both") << "zh"
                                       << "zh_CN.UTF-8" << QStringList{"--lang", "en"} << true;
}

void TestCliEndToEnd::systemLanguageIsTheDefault()
{
    QFETCH(QString, saved);
    QFETCH(QString, lang);
    QFETCH(QStringList, options);
    QFETCH(bool, english);
    // An empty saved column saves nothing, so no settings file exists.
    if (!saved.isEmpty())
        saveLanguage(saved);
    // LC_ALL, LC_MESSAGES and LANGUAGE are set empty, leaving LANG as the only locale variable
    // with a value.
    const Run result = simulate(QStringList{"status", "--device", "C0:FF:EE:00:00:01", "--json"} + options,
                                {{"LANG", lang}, {"LC_ALL", ""}, {"LC_MESSAGES", ""}, {"LANGUAGE", ""}});
    QCOMPARE(result.exitCode, 0);
    const QJsonObject overview = QJsonDocument::fromJson(result.out).object().value("overview").toObject();
    QCOMPARE(overview.value("protLevel1").toString(),
             english ? QStringLiteral("None") : QStringLiteral("无"));
    const QString text = QString::fromUtf8(result.out);
    // Scans the whole output for a character in U+4E00..U+9FFF, the main Han block. English output
    // must have none, and any other output must have at least one.
    const bool hasHan = std::any_of(text.cbegin(), text.cend(),
                                    [](QChar c) { return c.unicode() >= 0x4E00 && c.unicode() <= 0x9FFF; });
    QVERIFY2(hasHan != english, result.out.constData());
}

// A settings file with a damaged line: the language on its sound line still holds, and stderr says where
// the damaged file went.
void TestCliEndToEnd::damagedSettingsKeepTheLanguage()
{
    // The same path saveLanguage writes to.
    const QString path = m_configHome->filePath("Ohmtrail/Ohmtrail.conf");
    QVERIFY(QDir().mkpath(m_configHome->filePath("Ohmtrail")));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // The length is given because of the embedded NUL: 10 bytes of section header, 14 of
    // app_locale=en with its newline, then NUL, 0xFF and a newline, 27 in all. The const char*
    // form would stop at the NUL.
    file.write(QByteArray("[General]\napp_locale=en\n\0\xff\n", 27));
    file.close();

    const Run result = run({"format", "5", "1"});
    // The sound line before the damage still sets English, so switch index 5 prints ON.
    QCOMPARE(result.out, QByteArray("ON\n"));
    QVERIFY2(result.err.contains(QFile::encodeName(path + ".damaged")), result.err.constData());
    QVERIFY(QFile::exists(path + ".damaged"));
    QVERIFY(run({"format", "5", "1"}).err.isEmpty()); // the file is sound again
}

// --- live commands on the simulated board ------------------------------------------------------------

namespace {

// Identifier of the first simulated board; the bank test shows that the others differ only in the
// last byte.
const QString kBoard = QStringLiteral("C0:FF:EE:00:00:01");

// Splits output into lines. Output that ends in a newline leaves a final empty element after
// split, which is removed; empty input gives an empty list.
QList<QByteArray> outputLines(const QByteArray &text)
{
    QList<QByteArray> lines = text.split('\n');
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

} // namespace

void TestCliEndToEnd::simulatedStatusFormats_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QString>("firstLine");
    // Each output form is recognised by its first bytes: a text label, a JSON object opening with
    // the time, or a CSV header.
    QTest::newRow("text") << QStringList{"--lang", "en"} << "Updated           2026-01-01T12:00:00.";
    QTest::newRow("json") << QStringList{"--json"} << R"({"time":"2026-01-01T12:00:00.)";
    QTest::newRow("csv") << QStringList{"--csv"} << "time,bmsSn,packSn,totalVoltage,";
}

void TestCliEndToEnd::simulatedStatusFormats()
{
    QFETCH(QStringList, options);
    QFETCH(QString, firstLine);
    const Run result = simulate(QStringList{"status", "--device", kBoard} + options);
    QCOMPARE(result.err, QByteArray());
    QCOMPARE(result.exitCode, 0);
    QVERIFY2(result.out.startsWith(firstLine.toUtf8()), result.out.constData());
    // The JSON form carries all 15 status flags and all 16 cell voltages of the simulated pack.
    if (options.contains("--json")) {
        const QJsonObject answer = QJsonDocument::fromJson(result.out).object();
        QCOMPARE(answer.value("overview").toObject().value("sysStatus").toArray().size(), 15);
        QCOMPARE(answer.value("detail").toObject().value("cellVoltages").toArray().size(), 16);
    }
    // CSV for one answer is the header plus one row.
    if (options.contains("--csv"))
        QCOMPARE(outputLines(result.out).size(), 2);
}

void TestCliEndToEnd::simulatedWatchCountsAnswers()
{
    // --count 3 ends the watch by itself after three answers, each one line of JSON.
    const Run result = simulate({"status", "--device", kBoard, "--json", "--watch", "--count", "3"});
    QCOMPARE(result.exitCode, 0);
    const QList<QByteArray> answers = outputLines(result.out);
    QCOMPARE(answers.size(), 3);
    // left(19) cuts the timestamp to whole seconds. With one answer per simulated second, the
    // third comes two seconds after the first.
    QCOMPARE(QJsonDocument::fromJson(answers[2]).object().value("time").toString().left(19),
             QStringLiteral("2026-01-01T12:00:02"));
}

// On the virtual clock answers stream out as fast as they can be made; SIGINT ends the watch between two
// answers, with the link closed and status 0.
void TestCliEndToEnd::simulatedWatchEndsCleanlyOnSigint()
{
    QProcess process;
    // Built by hand rather than through run(), which would wait for an exit that only SIGINT
    // brings.
    process.setProcessEnvironment(environment({{"OHMTRAIL_SIM_CLOCK", "virtual"}}));
    // A session of its own, with no terminal, as run() gives.
    process.setChildProcessModifier([] { ::setsid(); });
    process.start(QStringLiteral(OHMTRAIL_CLI_PATH),
                  {"--simulate", "status", "--device", kBoard, "--json", "--watch"});
    QVERIFY(process.waitForStarted());
    QByteArray out;
    QElapsedTimer waited;
    waited.start();
    // Reads until three complete lines have arrived, the program has stopped or 20 s have passed.
    // waitForReadyRead returns after at most a second, so the other conditions are checked again.
    while (out.count('\n') < 3 && waited.elapsed() < 20000 && process.state() == QProcess::Running) {
        process.waitForReadyRead(1000);
        out += process.readAllStandardOutput();
    }
    // Three answers prove that the watch is streaming before it is interrupted.
    QVERIFY2(out.count('\n') >= 3, out.constData());
    ::kill(pid_t(process.processId()), SIGINT);
    // SIGINT must make the program end itself with status 0; a death by the signal would show as a
    // crash exit.
    QVERIFY(process.waitForFinished(10000));
    out += process.readAllStandardOutput();
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 0);
    QCOMPARE(process.readAllStandardError(), QByteArray());
    // The last answer is complete: the program stops between answers and never in the middle of a
    // line.
    QVERIFY(out.endsWith('\n'));
    for (const QByteArray &line : outputLines(out))
        QVERIFY2(QJsonDocument::fromJson(line).isObject(), line.constData());
}

void TestCliEndToEnd::simulatedParams()
{
    const Run result = simulate({"params", "--device", kBoard, "--json", "--lang", "en"});
    QCOMPARE(result.exitCode, 0);
    const QJsonObject block = QJsonDocument::fromJson(result.out).object();
    // The 77 raw registers, the block that frame params reads.
    QCOMPARE(block.value("registers").toArray().size(), 77);
    const QJsonObject threshold = block.value("parameters").toArray()[6].toObject();
    QCOMPARE(threshold.value("name").toString(), QStringLiteral("OV Chg Threshold"));
    QCOMPARE(threshold.value("text").toString(), QStringLiteral("58.40"));
}

void TestCliEndToEnd::simulatedSetNeedsThePassword()
{
    // Sets index 6 from 58.40 to 57.6; stdout shows the new value, the old one and the read-back
    // result.
    const QStringList arguments{"set", "--device", kBoard, "--lang", "en", "6=57.6"};
    // With nothing saved, 5274 is accepted.
    const Run accepted = simulate(arguments, {{"OHMTRAIL_ADMIN_PASSWORD", "5274"}});
    QCOMPARE(accepted.err, QByteArray());
    QCOMPARE(accepted.exitCode, 0);
    QCOMPARE(accepted.out, QByteArray("[6] OV Chg Threshold: 57.60 V (was 58.40)\nwritten and verified\n"));

    const Run wrong = simulate(arguments, {{"OHMTRAIL_ADMIN_PASSWORD", "0000"}});
    QCOMPARE(wrong.exitCode, 2); // bad input, not a failed link
    QCOMPARE(wrong.out, QByteArray());
    QVERIFY2(wrong.err.contains("Wrong password; nothing was written"), wrong.err.constData());

    // With no password in the environment the status is 1, and stderr names the variable to set.
    const Run unasked = simulate(arguments);
    QCOMPARE(unasked.exitCode, 1);
    QVERIFY2(unasked.err.contains("OHMTRAIL_ADMIN_PASSWORD"), unasked.err.constData());

    // The setting replaces the built-in password.
    SettingsKeyValueStore(m_configHome->filePath("Ohmtrail/Ohmtrail.conf")).setValue("adminPassword", "0000");
    // After 0000 is saved as adminPassword, 0000 unlocks and 5274 is refused as a wrong password
    // with status 2.
    QCOMPARE(simulate(arguments, {{"OHMTRAIL_ADMIN_PASSWORD", "0000"}}).exitCode, 0);
    QCOMPARE(simulate(arguments, {{"OHMTRAIL_ADMIN_PASSWORD", "5274"}}).exitCode, 2);
}

// A bridge that grants no MTU above 23 passes every answer on in 20-byte notifications, with what such
// bridges do on top; each live command works through it as through a wide one.
void TestCliEndToEnd::simulatedBridgeAtMtu23_data()
{
    QTest::addColumn<QStringList>("bridges");
    QTest::addColumn<QStringList>("command");
    QTest::addColumn<QByteArray>("expected");
    // The bridge options stack; each --sim-bridge adds one behaviour.
    const QStringList all{"--sim-bridge", "pieces-delayed", "--sim-bridge",
                          "coalesced",    "--sim-bridge",   "noise"};
    // At MTU 23 the link reports 20 bytes of payload per notification, which is 23 less the 3-byte
    // ATT header.
    QTest::newRow("status") << all << QStringList{"status", "--device", kBoard, "--json"}
                            << QByteArray(R"("link":{"state":"connected","uuidGroup":1,"payloadSize":20,)");
    QTest::newRow("params") << all << QStringList{"params", "--device", kBoard, "--lang", "en"}
                            << QByteArray("OV Chg Threshold");
    // Only the set row adds lost-piece to the full set.
    QTest::newRow("set") << (all + QStringList{"--sim-bridge", "lost-piece"})
                         << QStringList{"set", "--device", kBoard, "--lang", "en", "6=57.6"}
                         << QByteArray("written and verified\n");
    // An empty expected part puts no demand on stdout, so this row checks only status 0 and a
    // silent stderr.
    QTest::newRow("alarms") << all << QStringList{"alarms", "--device", kBoard, "--count", "3"}
                            << QByteArray();
    // 25 answers: the 20th loses a piece and is dropped, the watch goes on.
    QTest::newRow("watch with a lost piece")
        << QStringList{"--sim-bridge", "lost-piece"}
        << QStringList{"status", "--device", kBoard, "--watch", "--count", "25", "--json"}
        << QByteArray(R"("joined":25,"piecesDropped":9})");
}

void TestCliEndToEnd::simulatedBridgeAtMtu23()
{
    QFETCH(QStringList, bridges);
    QFETCH(QStringList, command);
    QFETCH(QByteArray, expected);
    // The password goes to every row, but only set uses it.
    const Run result =
        simulate(QStringList{"--sim-mtu", "23"} + bridges + command, {{"OHMTRAIL_ADMIN_PASSWORD", "5274"}});
    QCOMPARE(result.err, QByteArray());
    QCOMPARE(result.exitCode, 0);
    QVERIFY2(result.out.contains(expected), result.out.constData());
    if (command.contains("--json")) {
        // For JSON the last line is the latest answer. It must carry a pack voltage above 40 and
        // report no rejected frame on the link.
        const QJsonObject last = QJsonDocument::fromJson(result.out.trimmed().split('\n').last()).object();
        QVERIFY(last.value("overview").toObject().value("totalVoltage").toDouble() > 40);
        QCOMPARE(last.value("link").toObject().value("rejected").toInt(), 0);
    }
}

// A board answers at its new MODBUS address only, as a real one does: after the warning the write goes
// out, and the read-back that follows finds nobody at 254, which the user is told with the way back.
void TestCliEndToEnd::simulatedAddressChangeCutsTheBoardOff()
{
    // Setting index 0 to 1 moves the board away from the address the program talks to.
    const Run result =
        simulate({"set", "--device", kBoard, "--lang", "en", "0=1"}, {{"OHMTRAIL_ADMIN_PASSWORD", "5274"}});
    // Status 1: the write went out, but the read-back found no board.
    QCOMPARE(result.exitCode, 1);
    // stdout still shows the old value 254, but never the success line.
    QVERIFY2(result.out.contains("(was 254)"), result.out.constData());
    QVERIFY2(!result.out.contains("written and verified"), result.out.constData());
    QVERIFY2(result.err.contains("warning: This changes the MODBUS address from 254 to 1."),
             result.err.constData());
    QVERIFY2(result.err.contains("written, but the board no longer answers at MODBUS address 254: it now has "
                                 "address 1, which Ohmtrail cannot reach. Set the address back to 254"),
             result.err.constData());
}

// A power cut left a NUL after the password. The factory default must not unlock
// (before, the salvage dropped the line and "written and verified" followed), also at the next start,
// until `password` sets a new one, which then works.
void TestCliEndToEnd::damagedPasswordIsNeverTheDefault()
{
    const QString path = m_configHome->filePath("Ohmtrail/Ohmtrail.conf");
    QVERIFY(QDir().mkpath(m_configHome->filePath("Ohmtrail")));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // The length is given because of the embedded NUL: 10 + 14 + 18 bytes for the three lines up
    // to the password, then NUL and a newline, 44 in all.
    file.write(QByteArray("[General]\napp_locale=en\nadminPassword=1111\0\n", 44));
    file.close();

    const QStringList set{"set", "--device", kBoard, "14=3.6"};
    // Two starts in a row: the refusal must still hold after the first start has dealt with the
    // damaged file.
    for (int start = 0; start < 2; ++start) {
        // Status 1 here, not the 2 of a wrong password: the password could not be read, and stderr
        // points at the password command.
        const Run refused = simulate(set, {{"OHMTRAIL_ADMIN_PASSWORD", "5274"}});
        QCOMPARE(refused.exitCode, 1);
        QVERIFY2(!refused.out.contains("written"), refused.out.constData());
        QVERIFY2(refused.err.contains("could not be read from " + QFile::encodeName(path)) &&
                     refused.err.contains("ohmtrail-cli password"),
                 refused.err.constData());
        if (start == 0) // the salvage notice names the lost setting
            QVERIFY2(refused.err.contains("Lost: adminPassword."), refused.err.constData());
    }
    // The value on the damaged line does not unlock either.
    QCOMPARE(simulate(set, {{"OHMTRAIL_ADMIN_PASSWORD", "1111"}}).exitCode, 1);

    // The password command takes the new value from OHMTRAIL_NEW_ADMIN_PASSWORD. With no readable
    // password in force, it needs no current one.
    const Run changed = run({"password"}, {{"OHMTRAIL_NEW_ADMIN_PASSWORD", "2468"}});
    QCOMPARE(changed.err, QByteArray());
    QCOMPARE(changed.exitCode, 0);
    // It reports the settings path it wrote to.
    QCOMPARE(changed.out, "the administrator password was saved to " + QFile::encodeName(path) + '\n');

    const Run written = simulate(set, {{"OHMTRAIL_ADMIN_PASSWORD", "2468"}});
    QCOMPARE(written.exitCode, 0);
    QVERIFY2(written.out.endsWith("written and verified\n"), written.out.constData());
    QCOMPARE(simulate(set, {{"OHMTRAIL_ADMIN_PASSWORD", "5274"}}).exitCode, 2); // a wrong password

    // Changing it again needs the one in force.
    QCOMPARE(run({"password"}, {{"OHMTRAIL_ADMIN_PASSWORD", "5274"}, {"OHMTRAIL_NEW_ADMIN_PASSWORD", "1357"}})
                 .exitCode,
             1);

    // A script hands the new one over on standard input.
    QProcess script;
    // The current password comes from the environment, and the new one from stdin.
    script.setProcessEnvironment(environment({{"OHMTRAIL_ADMIN_PASSWORD", "2468"}}));
    script.setChildProcessModifier([] { ::setsid(); });
    script.start(QStringLiteral(OHMTRAIL_CLI_PATH), {"password", "--stdin"});
    QVERIFY(script.waitForStarted());
    script.write("1357\n");
    // Closing stdin gives the program end of file after the one line.
    script.closeWriteChannel();
    QVERIFY(script.waitForFinished(30000));
    QCOMPARE(script.readAllStandardError(), QByteArray());
    QCOMPARE(script.exitCode(), 0);
    // 1357 is now in force.
    QCOMPARE(simulate(set, {{"OHMTRAIL_ADMIN_PASSWORD", "1357"}}).exitCode, 0);
}

void TestCliEndToEnd::unreadableSettingsFileIsLeftAlone_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("FIFO") << "fifo";
    QTest::newRow("link to /dev/zero") << "device";
    QTest::newRow("directory") << "directory";
    QTest::newRow("oversized") << "oversized";
}

// Refused at once with the path (a FIFO used to block for ever, /dev/zero to abort with bad_alloc), never
// written over, and the password it may hold counts as lost.
void TestCliEndToEnd::unreadableSettingsFileIsLeftAlone()
{
    QFETCH(QString, kind);
    const QString path = m_configHome->filePath("Ohmtrail/Ohmtrail.conf");
    QVERIFY(QDir().mkpath(m_configHome->filePath("Ohmtrail")));
    // Stays 0 except for the oversized kind, which records its size to prove later that the file
    // was not touched.
    qint64 size = 0;
    if (kind == "fifo") {
        // A FIFO with no writer: opening it for reading would wait for one.
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    } else if (kind == "device") {
        // A symlink to /dev/zero, which never reaches end of file when read.
        QVERIFY(QFile::link("/dev/zero", path));
    } else if (kind == "directory") {
        QVERIFY(QDir().mkpath(path));
    } else {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // 5 × 1024 × 1024 = 5242880 bytes, all zero.
        QVERIFY(file.resize(5 * 1024 * 1024));
        size = file.size();
    }

    // A run that hangs is cut off by run()'s guard and fails the status check.
    const Run refused =
        simulate({"set", "--device", kBoard, "14=3.6"}, {{"OHMTRAIL_ADMIN_PASSWORD", "5274"}});
    // Each kind is refused with status 1 instead of being read.
    QCOMPARE(refused.exitCode, 1);
    QVERIFY2(refused.err.contains("the settings file " + QFile::encodeName(path)) &&
                 refused.err.contains("left as it is"),
             refused.err.constData());
    QVERIFY2(refused.err.contains("administrator password could not be read"), refused.err.constData());

    // An offline command still works and names the file in a notice on stderr.
    const Run offline = run({"format", "5", "1"});
    QCOMPARE(offline.exitCode, 0);
    QVERIFY(offline.err.contains(QFile::encodeName(path)));

    // password will not write a new file over the entry and asks for a readable regular file.
    const Run password = run({"password"}, {{"OHMTRAIL_NEW_ADMIN_PASSWORD", "2468"}});
    QCOMPARE(password.exitCode, 1);
    QVERIFY2(password.err.contains("readable regular file"), password.err.constData());

    // Nothing was set aside, and the original entry survives: same size, same link target, or
    // still not a regular file.
    QVERIFY(!QFile::exists(path + ".damaged"));
    if (kind == "oversized")
        QCOMPARE(QFileInfo(path).size(), size);
    else if (kind == "device")
        QCOMPARE(QFileInfo(path).symLinkTarget(), QStringLiteral("/dev/zero"));
    else
        QVERIFY(!QFileInfo(path).isFile());
}

void TestCliEndToEnd::simulatedMosSwitch()
{
    // Switching the charge MOS off prints the new state in the chosen language.
    const Run off = simulate({"command", "--device", kBoard, "--lang", "en", "charge-mos", "off"});
    QCOMPARE(off.err, QByteArray());
    QCOMPARE(off.exitCode, 0);
    QCOMPARE(off.out, QByteArray("Charge MOS: OFF\n"));
}

void TestCliEndToEnd::simulatedResetNeedsConfirmation()
{
    // reset without --yes, and with no terminal to ask on, gives status 1 and nothing on stdout.
    const Run refused = simulate({"command", "--device", kBoard, "reset"});
    QCOMPARE(refused.exitCode, 1);
    QCOMPARE(refused.out, QByteArray());
    QVERIFY2(refused.err.contains("reset needs a confirmation: no terminal to ask on, and no --yes"),
             refused.err.constData());

    const Run confirmed = simulate({"command", "--device", kBoard, "--lang", "en", "--yes", "reset"});
    QCOMPARE(confirmed.exitCode, 0);
    QCOMPARE(confirmed.out, QByteArray("BMS Reset & Reboot - Command sent\n"));
}

void TestCliEndToEnd::simulatedFailuresAreClear()
{
    // No simulated board has this identifier; the message names it and points at scan.
    const Run absent = simulate({"status", "--device", "C0:FF:EE:00:00:09"});
    QCOMPARE(absent.exitCode, 1);
    QCOMPARE(absent.out, QByteArray());
    QCOMPARE(absent.err,
             QByteArray("ohmtrail-cli status: no board with the identifier C0:FF:EE:00:00:09 was found: no "
                        "simulated device has this identifier (while connecting); check --device against "
                        "what 'ohmtrail-cli scan' lists\n"));

    // --sim-group 0 offers none of the supported serial bridge services, so params fails with
    // status 1.
    const Run unusable = simulate({"--sim-group", "0", "params", "--device", kBoard});
    QCOMPARE(unusable.exitCode, 1);
    QVERIFY2(unusable.err.contains("none of the supported serial bridge services"), unusable.err.constData());

    // The simulated board refuses notifications, so no answer can arrive.
    const Run unanswered = simulate({"--sim-fault", "notifications-refused", "params", "--device", kBoard});
    QCOMPARE(unanswered.exitCode, 1);
    QCOMPARE(unanswered.out, QByteArray());
    QCOMPARE(unanswered.err,
             QByteArray("ohmtrail-cli params: the BMS is not answering (notifications were refused)\n"));
}

// --sim-packs puts several boards in range: a scan lists them all, and each answers with its own pack.
void TestCliEndToEnd::simulatedBankOfPacks()
{
    // A 3-second scan lists the three boards and no fourth.
    const Run scan = simulate({"--sim-packs", "3", "scan", "--seconds", "3"});
    QCOMPARE(scan.exitCode, 0);
    for (const char *id : {"C0:FF:EE:00:00:01", "C0:FF:EE:00:00:02", "C0:FF:EE:00:00:03"})
        QVERIFY2(scan.out.contains(id), scan.out.constData());
    QVERIFY2(!scan.out.contains("C0:FF:EE:00:00:04"), scan.out.constData());

    const Run third = simulate({"--sim-packs", "3", "status", "--device", "C0:FF:EE:00:00:03", "--json"});
    QCOMPARE(third.exitCode, 0);
    const QJsonObject overview = QJsonDocument::fromJson(third.out).object().value("overview").toObject();
    // The third pack's capacity lies above 270 and at most 280, and its pack serial starts with
    // the simulated prefix.
    QVERIFY2(overview.value("capacity").toDouble() > 270 && overview.value("capacity").toDouble() <= 280,
             third.out.constData());
    QVERIFY2(overview.value("packSn").toString().startsWith("LFP-51V2-280AH-"), third.out.constData());
}

// A simulated run has one adapter, hci0: --adapter may name it, and nothing else.
void TestCliEndToEnd::simulatedAdapter()
{
    // scan reports on stderr which adapter it uses, keeping stdout for the list.
    const Run scan = simulate({"scan", "--seconds", "1"});
    QCOMPARE(scan.exitCode, 0);
    QVERIFY2(scan.err.startsWith("ohmtrail-cli scan: scanning with the adapter hci0 (C0:FF:EE:00:00:00)\n"),
             scan.err.constData());

    // The adapter may be named by its address, written here in lower case against the upper-case
    // form scan prints.
    const Run chosen = simulate({"--adapter", "c0:ff:ee:00:00:00", "status", "--device", kBoard, "--json"});
    QVERIFY2(chosen.exitCode == 0, chosen.err.constData());

    // --adapter also works after the command name. An adapter that does not exist gives status 1
    // and a message listing the ones present.
    const Run other = simulate({"status", "--adapter", "hci1", "--device", kBoard});
    QCOMPARE(other.exitCode, 1);
    QCOMPARE(other.out, QByteArray());
    QCOMPARE(other.err,
             QByteArray("ohmtrail-cli status: there is no Bluetooth adapter hci1; the adapters present: "
                        "hci0 (C0:FF:EE:00:00:00); give --adapter one of them\n"));
}

void TestCliEndToEnd::liveUsage_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("part"); // of stdout for status 0, else of stderr

    QTest::newRow("help") << QStringList{"status", "--help"} << 0 << "Usage: ohmtrail-cli status --device ID";
    QTest::newRow("top-level help lists live commands") << QStringList{"--help"} << 0 << "  scan ";
    // Usage errors of live commands exit with 2, like offline ones.
    QTest::newRow("missing device") << QStringList{"--simulate", "status"} << 2 << "missing --device ID";
    // Simulation options are refused without --simulate.
    QTest::newRow("sim option without --simulate")
        << QStringList{"--sim-group", "2", "status", "--device", kBoard} << 2 << "need --simulate";
    QTest::newRow("sim packs without --simulate")
        << QStringList{"--sim-packs", "2", "status", "--device", kBoard} << 2 << "need --simulate";
    // --sim-packs takes 1..8 and --sim-group takes 0..4, and the message gives the range.
    QTest::newRow("sim packs out of range")
        << QStringList{"--simulate", "--sim-packs", "9", "status", "--device", kBoard} << 2 << "1..8";
    QTest::newRow("sim group out of range")
        << QStringList{"--simulate", "--sim-group", "5", "status", "--device", kBoard} << 2 << "0..4";
    // An unknown name is answered with the list of known ones.
    QTest::newRow("unknown fault")
        << QStringList{"--simulate", "status", "--device", kBoard, "--sim-fault", "write-lost"} << 2
        << "unknown --sim-fault 'write-lost'; known: write-refused, write-ignores-one, write-reverts, "
           "notifications-refused";
    QTest::newRow("unknown scenario")
        << QStringList{"--simulate", "--sim-scenario", "meltdown", "alarms", "--device", kBoard} << 2
        << "unknown --sim-scenario 'meltdown'; known: cell-overvoltage, overheat, protection, flaky-link";
    QTest::newRow("alarms help") << QStringList{"alarms", "--help"} << 0
                                 << "Usage: ohmtrail-cli alarms --device ID [--count N] [--json]";
    QTest::newRow("alarms count out of range")
        << QStringList{"--simulate", "alarms", "--device", kBoard, "--count", "0"} << 2 << "--count";
    // --simulate is a program option for live commands only, so an offline command rejects it.
    QTest::newRow("program option for an offline command")
        << QStringList{"--simulate", "frame", "status"} << 2 << "--simulate is for the live commands only";
    QTest::newRow("json and csv") << QStringList{"--simulate", "status", "--device",
                                                 kBoard,       "--json", "--csv"}
                                  << 2 << "exclude each other";
    QTest::newRow("count without watch")
        << QStringList{"--simulate", "status", "--device", kBoard, "--count", "2"} << 2
        << "--count goes with --watch";
    QTest::newRow("flag with a value") << QStringList{"--simulate", "status", "--device", kBoard, "--watch=1"}
                                       << 2 << "--watch takes no value";
    QTest::newRow("mos without state")
        << QStringList{"--simulate", "command", "--device", kBoard, "charge-mos"} << 2
        << "charge-mos takes on or off";
    QTest::newRow("unknown action") << QStringList{"--simulate", "command", "--device", kBoard, "explode"}
                                    << 2 << "unknown action 'explode'";
    // scan takes --lang as every other live command does.
    QTest::newRow("scan --lang") << QStringList{"--simulate", "scan", "--seconds", "2", "--lang", "en"} << 0
                                 << "C0:FF:EE:00:00:01";
    // An unknown language for scan gets the two accepted ones in the message.
    QTest::newRow("scan, unknown --lang") << QStringList{"--simulate", "scan", "--lang", "fr"} << 2
                                          << "unknown language 'fr': expected en or zh";
}

void TestCliEndToEnd::liveUsage()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QString, part);
    // Uses run() with the virtual clock rather than simulate(), which would add --simulate to rows
    // that test its absence or its misuse.
    const Run result = run(arguments, {{"OHMTRAIL_SIM_CLOCK", "virtual"}});
    QCOMPARE(result.exitCode, exitCode);
    // part is looked for on stdout after a success and on stderr otherwise.
    const QByteArray &where = exitCode == 0 ? result.out : result.err;
    QVERIFY2(where.contains(part.toUtf8()), where.constData());
}

void TestCliEndToEnd::logsOnlyWithVerbose()
{
    // Without --verbose, nothing at all reaches stderr.
    const Run quiet = simulate({"status", "--device", kBoard, "--json"});
    QCOMPARE(quiet.err, QByteArray());
    const Run verbose = simulate({"--verbose", "status", "--device", kBoard, "--json"});
    QCOMPARE(verbose.exitCode, 0);
    // With it, link log lines go to stderr, and stdout still holds exactly one JSON line.
    QVERIFY2(verbose.err.contains("[BLE] connect success\n"), verbose.err.constData());
    QCOMPARE(verbose.out.count('\n'), 1);
}

// An hour of the simulated board on virtual time, recorded and read back as one row per minute with the
// minimum, mean and maximum of every cell.
void TestCliEndToEnd::recordedHourReadsAsMinutes()
{
    // The history file lives in the test's temporary directory and is removed with it.
    const QString file = m_configHome->filePath("hour.sqlite");
    // 3600 answers, one per simulated second, make one hour, and --record stores each answer in
    // the file.
    const Run recorded = simulate({"--history-file", file, "status", "--device", "C0:FF:EE:00:00:01",
                                   "--watch", "--record", "--count", "3600", "--json"});
    QCOMPARE(recorded.exitCode, 0);
    QCOMPARE(recorded.out.count('\n'), 3600);
    QCOMPARE(recorded.err, QByteArray());

    // A separate offline run reads the file back as minute rows.
    const Run minutes = run({"--history-file", file, "history", "--tier", "minute", "--csv"});
    QCOMPARE(minutes.exitCode, 0);
    const QList<QByteArray> lines = minutes.out.trimmed().split('\n');
    // lines[0] is the header. The rest is 60 minute rows, or 61 when the hour does not start on a
    // minute boundary and so spans one more bucket.
    QVERIFY2(lines.size() - 1 >= 60 && lines.size() - 1 <= 61, qPrintable(QString::number(lines.size())));
    const QList<QByteArray> header = lines[0].split(',');
    // Columns are found by name; each must exist and must not be the first column.
    const qsizetype count = header.indexOf("count");
    const qsizetype low = header.indexOf("cell16Min");
    const qsizetype mean = header.indexOf("cell16");
    const qsizetype high = header.indexOf("cell16Max");
    QVERIFY(count > 0 && low > 0 && mean > 0 && high > 0);
    int readings = 0;
    for (const QByteArray &line : lines.mid(1)) {
        const QList<QByteArray> fields = line.split(',');
        // Summing count over all minutes must give back the 3600 readings, with none lost or
        // counted twice.
        readings += fields[count].toInt();
        QVERIFY(fields[low].toDouble() <= fields[mean].toDouble());
        QVERIFY(fields[mean].toDouble() <= fields[high].toDouble());
        // A cell voltage above 2.5 shows real readings rather than empty zeros.
        QVERIFY(fields[low].toDouble() > 2.5);
    }
    QCOMPARE(readings, 3600);

    // The device summary counts the same 3600 readings, and the event log records the link coming
    // up.
    const Run devices = run({"--history-file", file, "history", "--devices", "--json"});
    QCOMPARE(devices.exitCode, 0);
    QCOMPARE(QJsonDocument::fromJson(devices.out).object().value("count").toInt(), 3600);
    const Run events = run({"--history-file", file, "history", "--events"});
    QVERIFY(events.out.contains("link-up"));
}

void TestCliEndToEnd::historyNeverCreatesAFile()
{
    const QString file = m_configHome->filePath("absent.sqlite");
    // history on a missing file fails with status 1, in either language.
    const Run named = run({"--history-file", file, "history", "--lang", "en"});
    QCOMPARE(named.exitCode, 1);
    QVERIFY(named.err.contains("no history file"));
    const Run inChinese = run({"--history-file", file, "history", "--lang", "zh"});
    QCOMPARE(inChinese.exitCode, 1);
    QVERIFY(QString::fromUtf8(inChinese.err).contains(QStringLiteral("处没有历史文件")));
    // Reading must never create the named file.
    QVERIFY(!QFileInfo::exists(file));
    // Without --history-file, the default path under HOME is used, and it too must stay absent.
    const Run byDefault = run({"history", "--devices"});
    QCOMPARE(byDefault.exitCode, 1);
    QVERIFY(!QFileInfo::exists(m_configHome->filePath(".local/share/Ohmtrail/Ohmtrail/history.sqlite")));
    // --history-file is a program option, and an offline command like crc rejects it with status
    // 2.
    QCOMPARE(run({"--history-file", file, "crc", "00"}).exitCode, 2);
}

// Runs the tests under a QCoreApplication, since no GUI is needed.
QTEST_GUILESS_MAIN(TestCliEndToEnd)
#include "tst_cli_end_to_end.moc"
