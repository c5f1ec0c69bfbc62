// The live commands in-process, on the application's state over the simulated board and virtual time.

#include "cli/frame_decoding.h"
#include "cli/link_opening.h"
#include "cli/live_commands.h"
#include "cli/parameter_text.h"
#include "core/l10n/number_format.h"
#include "core/modbus/modbus_cmd.h"
#include "core/parser/bms_parser.h"
#include "core/storage/admin_password.h"
#include "live_rig.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTest>

using namespace std::chrono_literals;

namespace {

// Runs each live CLI command (status, params, set, command and scan) inside the test process
// through LiveRig, whose state, simulated BLE central, virtual BMS, virtual clock, terminal and
// environment the tests reach directly. A test either runs a command to completion with rig.run,
// or starts it as a future, advances the virtual clock with advanceUntil, changes the simulation
// (dropping the link, switching the adapter off, swallowing answers) and awaits the exit code.
// Checks cover stdout, stderr, terminal prompts and the frames the board received, read from
// rig.requests or requestsSince. Expected values come from the parser and frame builders applied
// to what the board held or answered, so the printed output is compared with the decoding of that
// same data.
const QString kBoard = LiveRig::kBoardId;
// The administrator password these tests treat as the built-in one; setPasswordSources also checks
// it never appears in any output.
const QByteArray kPassword = "5274";

// Splits on newline and drops the one empty piece after a trailing newline, so "a\nb\n" gives two
// lines and empty text gives none.
QList<QByteArray> lines(const QByteArray &text)
{
    QList<QByteArray> result = text.split('\n');
    if (!result.isEmpty() && result.last().isEmpty())
        result.removeLast();
    return result;
}

// A parse error only warns and returns an empty object, so the QCOMPARE that fails next is
// preceded by the line that was not JSON.
QJsonObject json(const QByteArray &line)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(line, &error);
    if (error.error != QJsonParseError::NoError)
        qWarning("not JSON (%s): %s", qPrintable(error.errorString()), line.constData());
    return document.object();
}

// Every status answer the link delivered, as the data stream carried it.
struct AnswerLog
{
    // Listens on the state's data stream for as long as the rig lives; only events whose extracted
    // register data is exactly 184 bytes are kept as status answers, and events without a value or
    // with other sizes are ignored.
    explicit AnswerLog(LiveRig &rig)
    {
        rig.state.dataStreamProvider().listen(&rig.state, [this](const auto &,
                                                                 const AsyncValue<QByteArray> &event) {
            const auto data = event.hasValue() ? BmsParser::extractRegisterData(event.data) : std::nullopt;
            if (data && data->size() == 184)
                statusAnswers << event.data;
        });
    }
    QList<QByteArray> statusAnswers;
};

// Finds the bit with the given key in the overview's sysStatus array; it throws instead of
// returning false, so an unknown key can never pass as an inactive flag.
bool activeFlag(const QJsonObject &overview, const QString &key)
{
    for (const QJsonValue &bit : overview.value("sysStatus").toArray()) {
        if (bit.toObject().value("key").toString() == key)
            return bit.toObject().value("active").toBool();
    }
    throw std::runtime_error("no such flag");
}

} // namespace

class TestCliLive : public QObject
{
    Q_OBJECT

private slots:
    void statusJsonIsTheDecodedAnswer();
    void statusTextShowsTheScreensValues();
    void statusCsvWatchHasOneRowPerSecond();
    void watchSurvivesADroppedLink();
    void watchEndsCleanlyWhenInterrupted();
    void statusWithoutAnswerFails();
    void linkFailuresSayWhy_data();
    void linkFailuresSayWhy();

    void paramsListsTheBlockWithoutPolling();
    void paramsWithoutAnswerFailsAfterThreeReads();

    void setWritesConvertedValuesAndReadsBack();
    void setPasswordSources_data();
    void setPasswordSources();
    void setFailsWhenTheBmsHoldsOtherValues();
    void setRefusesBadAssignmentsBeforeAsking_data();
    void setRefusesBadAssignmentsBeforeAsking();

    void mosSwitchReadsTheStatusBack_data();
    void mosSwitchReadsTheStatusBack();
    void mosSwitchWithoutReadBackAnswerFails();
    void oneShotCommandsWithYes_data();
    void oneShotCommandsWithYes();
    void oneShotConfirmation_data();
    void oneShotConfirmation();
    void nothingIsSentOverALinkThatIsDown();

    void unansweringBoardFailsTheCommand_data();
    void unansweringBoardFailsTheCommand();
    void watchKeepsReconnectingToAnUnansweringBoard();

    void scanListsEachMatchingDeviceOnce();
    void scanEndsWhenInterrupted();
    void scanEndsWhenTheAdapterGoesOff();
};

// --- status ----------------------------------------------------------------------------------------

void TestCliLive::statusJsonIsTheDecodedAnswer()
{
    LiveRig rig;
    AnswerLog answers(rig);
    // Without --watch, exactly one status answer must arrive and exactly one JSON line be printed.
    QCOMPARE(rig.run(statusCommand(), {"--device", kBoard, "--json", "--lang", "en"}), 0);
    QCOMPARE(rig.err, QByteArray());
    QCOMPARE(lines(rig.out).size(), 1);
    QCOMPARE(answers.statusAnswers.size(), 1);

    // The printed overview and detail must equal decodeFrame's JSON for the very frame the log
    // captured, with no parameters given.
    const QJsonObject printed = json(rig.out);
    const QJsonObject decoded =
        json(decodeFrame(answers.statusAnswers.first(), std::nullopt).value().toCompactJson());
    QCOMPARE(printed.value("overview"), decoded.value("overview"));
    QCOMPARE(printed.value("detail"), decoded.value("detail"));
    const QDateTime time = QDateTime::fromString(printed.value("time").toString(), Qt::ISODateWithMs);
    QVERIFY(time.isValid());
    // The printed time lies within the last 2 s of virtual time: no later than now and after now
    // minus 2 s.
    QVERIFY(time <= rig.clock.now() && time > rig.clock.now().addSecs(-2));

    // The link as it was when the answer came: the answer printed is counted in it.
    const QJsonObject link = printed.value("link").toObject();
    // Thirteen link fields, the same ones that appear as link* columns in the CSV test.
    QCOMPARE(link.keys().size(), 13);
    QCOMPARE(link.value("state").toString(), "connected");
    QCOMPARE(link.value("uuidGroup").toInt(), 1);
    QCOMPARE(link.value("payloadSize").toInt(), 244);
    QVERIFY(link.value("rssi").toInt() < -40);
    QVERIFY(link.value("rssiAgeMs").toInt() >= 0 && link.value("rssiAgeMs").toInt() < 100);
    // An answer age of 0 and one request with one answer show the link figures were taken at the
    // moment of the single answer printed.
    QCOMPARE(link.value("lastAnswerAgeMs").toInt(), 0);
    QCOMPARE(link.value("requests").toInt(), 1);
    QCOMPARE(link.value("answers").toInt(), 1);
    QCOMPARE(link.value("rejected").toInt(), 0);
    QCOMPARE(link.value("reconnects").toInt(), 0);
    QCOMPARE(link.value("longestOutageMs").toInt(), 0);
    QCOMPARE(link.value("joined").toInt(), 0);
    QCOMPARE(link.value("piecesDropped").toInt(), 0);
}

void TestCliLive::statusTextShowsTheScreensValues()
{
    LiveRig rig;
    AnswerLog answers(rig);
    QCOMPARE(rig.run(statusCommand(), {"--device", kBoard, "--lang", "en"}), 0);
    // Expected values are parsed from the logged answer and formatted with the precision the text
    // output uses: two decimals for volts, three for amps, one for SOC and MOS temperature, whole
    // mV for the highest cell.
    const QByteArray data = *BmsParser::extractRegisterData(answers.statusAnswers.first());
    const BmsDetail detail = BmsParser::parseDetail(data);
    const BmsOverview overview = BmsParser::parseOverview(data);
    const QString text = QString::fromUtf8(rig.out);

    // Returns the rest of the first line that starts with the label followed by two spaces,
    // trimmed; a missing label yields "<missing label>" so the failing QCOMPARE names it.
    const auto valueOf = [&text](const QString &label) {
        for (const QString &line : text.split(u'\n')) {
            if (line.startsWith(label + QStringLiteral("  ")))
                return line.mid(label.size()).trimmed();
        }
        return QStringLiteral("<missing %1>").arg(label);
    };
    QCOMPARE(valueOf("Total Voltage"), formatFixed(detail.totalVoltage(), 2) + " V");
    QCOMPARE(valueOf("Total Current"), formatFixed(detail.totalCurrent(), 3) + " A");
    QCOMPARE(valueOf("SOC"), formatFixed(detail.soc(), 1) + " %");
    QCOMPARE(valueOf("Max Cell V"), formatFixed(overview.maxCellVoltage() * 1000, 0) + " mV");
    QCOMPARE(valueOf("MOS Temp"), formatFixed(overview.mosTemp(), 1) + " °C");
    QCOMPARE(valueOf("System Status"), detail.sysStatusText());
    // Cell voltages come under a header carrying the cell count with a first row labelled 1-8, and
    // the last cell is printed in mV with one decimal.
    QVERIFY2(text.contains(QStringLiteral("Cell Voltage (%1)\n  1-8 ").arg(detail.cellCount())),
             qPrintable(text));
    QVERIFY2(text.contains(formatFixed(detail.cellVoltages().last() * 1000, 1) + " mV\n"), qPrintable(text));
}

void TestCliLive::statusCsvWatchHasOneRowPerSecond()
{
    LiveRig rig;
    // --count 3 yields a header and three rows, with no quoting anywhere.
    QCOMPARE(rig.run(statusCommand(), {"--device", kBoard, "--csv", "--watch", "--count", "3"}), 0);
    const QList<QByteArray> rows = lines(rig.out);
    QCOMPARE(rows.size(), 4);
    const QList<QByteArray> header = rows[0].split(',');
    QCOMPARE(header.first(), "time");
    // Everything after cell32 must be exactly the thirteen link columns in this order.
    const qsizetype cells = header.indexOf("cell32");
    QCOMPARE(header.mid(cells + 1),
             (QList<QByteArray>{"linkState", "linkUuidGroup", "linkPayloadSize", "linkRssi", "linkRssiAgeMs",
                                "linkLastAnswerAgeMs", "linkRequests", "linkAnswers", "linkRejected",
                                "linkReconnects", "linkLongestOutageMs", "linkJoined", "linkPiecesDropped"}));
    QList<QDateTime> times;
    for (const QByteArray &row : rows.mid(1)) {
        // Since fields are split on plain commas, no field may need quotes for the columns to line
        // up with the header.
        QVERIFY2(!row.contains('"'), row.constData());
        const QList<QByteArray> fields = row.split(',');
        QCOMPARE(fields.size(), header.size());
        // With 16 cells, cell16 has a value while cell17 onwards stay empty rather than being
        // dropped, so each row keeps the header's width.
        QCOMPARE(fields[header.indexOf("cellCount")], "16");
        QVERIFY(!fields[header.indexOf("cell16")].isEmpty());
        QVERIFY(fields[header.indexOf("cell17")].isEmpty());
        QCOMPARE(fields[header.indexOf("CMOS_FLAG")], "1");
        QCOMPARE(fields[header.indexOf("linkState")], "connected");
        // The n-th data row (counting from 1) reports n requests and n answers, one poll per row.
        QCOMPARE(fields[header.indexOf("linkRequests")], QByteArray::number(times.size() + 1));
        QCOMPARE(fields[header.indexOf("linkAnswers")], QByteArray::number(times.size() + 1));
        QCOMPARE(fields[header.indexOf("linkLongestOutageMs")], "0");
        times << QDateTime::fromString(QString::fromUtf8(fields[0]), Qt::ISODateWithMs);
    }
    // Consecutive rows are exactly 1000 ms apart in virtual time.
    QCOMPARE(times[0].msecsTo(times[1]), 1000);
    QCOMPARE(times[1].msecsTo(times[2]), 1000);
    // Three status read frames in all, one per row, with no extra polls.
    QCOMPARE(rig.requestsSince().count(buildReadBmsCmd()), 3);
}

void TestCliLive::watchSurvivesADroppedLink()
{
    LiveRig rig;
    // Started as a future so that the link can be dropped once two lines are printed, while the
    // watch still needs two more.
    const QFuture<int> watch =
        rig.start(statusCommand(), {"--device", kBoard, "--json", "--watch", "--count", "4"});
    rig.advanceUntil([&] { return lines(rig.out).size() == 2; });
    rig.central.dropLink();
    QCOMPARE(rig.await(watch), 0);

    const QList<QByteArray> answers = lines(rig.out);
    QCOMPARE(answers.size(), 4);
    const auto timeOf = [](const QByteArray &line) {
        return QDateTime::fromString(json(line).value("time").toString(), Qt::ISODateWithMs);
    };
    // The first reconnect attempt waits 2 s.
    QVERIFY(timeOf(answers[1]).msecsTo(timeOf(answers[2])) > 2000);
    const QJsonObject before = json(answers[1]).value("link").toObject();
    const QJsonObject after = json(answers[2]).value("link").toObject();
    QCOMPARE(before.value("reconnects").toInt(), 0);
    QCOMPARE(after.value("reconnects").toInt(), 1);
    QVERIFY(after.value("longestOutageMs").toInt() > 2000);
    // The longest outage exceeds the 2 s reconnect wait but is shorter than the whole gap between
    // the second and third printed answers.
    QVERIFY(after.value("longestOutageMs").toInt() < timeOf(answers[1]).msecsTo(timeOf(answers[2])));
    // The loss and the recovery are reported on stderr only, while stdout keeps just the four
    // answers.
    QVERIFY2(rig.err.contains("was lost; reconnecting") && rig.err.contains("is back"), rig.err.constData());
}

void TestCliLive::watchEndsCleanlyWhenInterrupted()
{
    LiveRig rig;
    const QFuture<int> watch = rig.start(statusCommand(), {"--device", kBoard, "--json", "--watch"});
    rig.advanceUntil([&] { return lines(rig.out).size() == 2; });
    // While it watches, the command has taken over interruption handling, and it must hand it back
    // once it returns.
    QVERIFY(rig.interruption.isHandled());
    rig.interruption.request();
    QCOMPARE(rig.await(watch), 0);
    // Three more seconds of virtual time after the end must print no further lines, so polling
    // really stopped.
    rig.clock.advance(3s);
    QCOMPARE(lines(rig.out).size(), 2);
    QVERIFY(!rig.interruption.isHandled());
    // An interrupted watch ends with status 0 and prints nothing to stderr.
    QCOMPARE(rig.err, QByteArray());
}

void TestCliLive::statusWithoutAnswerFails()
{
    LiveRig rig;
    // With every answer swallowed, even --watch gives up: exit 1, nothing on stdout, and a message
    // naming the 5 s limit.
    rig.central.setAnswersSwallowed(true);
    QCOMPARE(rig.run(statusCommand(), {"--device", kBoard, "--watch"}), 1);
    QCOMPARE(rig.out, QByteArray());
    QVERIFY2(rig.err.contains("no answer from the BMS within 5 s"), rig.err.constData());
}

void TestCliLive::linkFailuresSayWhy_data()
{
    QTest::addColumn<QString>("device");
    QTest::addColumn<int>("uuidGroup");
    QTest::addColumn<bool>("adapterOn");
    QTest::addColumn<bool>("refused");
    QTest::addColumn<QString>("message");

    // uuidGroup 0 is the row whose board offers none of the supported serial services; every other
    // row uses group 1.
    QTest::newRow("adapter off") << kBoard << 1 << false << false << "the Bluetooth adapter is off";
    // Where the platform can tell, an identifier nobody has is named as such, without a connect timeout.
    QTest::newRow("device not there") << "C0:FF:EE:00:00:99" << 1 << true << false
                                      << "no board with the identifier C0:FF:EE:00:00:99 was found: no "
                                         "simulated device has this identifier";
    // A lower-case identifier is named in upper case in the message.
    QTest::newRow("identifier in lower case")
        << "c0:ff:ee:00:00:99" << 1 << true << false << "no board with the identifier C0:FF:EE:00:00:99";
    QTest::newRow("no serial service")
        << kBoard << 0 << true << false << "none of the supported serial bridge services";
    QTest::newRow("refused") << kBoard << 1 << true << true << "connection refused by the device";
}

void TestCliLive::linkFailuresSayWhy()
{
    QFETCH(QString, device);
    QFETCH(int, uuidGroup);
    QFETCH(bool, adapterOn);
    QFETCH(bool, refused);
    QFETCH(QString, message);
    LiveRig rig(SimulationOptions{.uuidGroup = uuidGroup});
    rig.central.setAdapterPowered(adapterOn);
    if (refused)
        rig.central.setConnectFault(SimulatedBleCentral::ConnectFault::Refused);
    // status and params must fail alike: exit 1, nothing on stdout and exactly one line on stderr.
    for (const LiveCommand &command : {statusCommand(), paramsCommand()}) {
        rig.err.clear();
        QCOMPARE(rig.run(command, {"--device", device}), 1);
        QCOMPARE(rig.out, QByteArray());
        QVERIFY2(rig.err.contains(message.toUtf8()), rig.err.constData());
        QCOMPARE(rig.err.count('\n'), 1);
    }
    // No frame reached the board in any row, not even when the connection was refused.
    QVERIFY(rig.requests.isEmpty());
}

// --- params ----------------------------------------------------------------------------------------

void TestCliLive::paramsListsTheBlockWithoutPolling()
{
    LiveRig rig;
    // Without --json the output must equal parametersAsText of the registers the virtual board
    // holds, byte for byte.
    QCOMPARE(rig.run(paramsCommand(), {"--device", kBoard, "--lang", "en"}), 0);
    const BmsParameters held = BmsParameters::fromRegisters(rig.central.bms().parameterRegisters());
    QCOMPARE(rig.out, parametersAsText(held));
    QVERIFY2(rig.out.contains("\n   6  OV Chg Threshold "), rig.out.constData());
    QVERIFY2(rig.out.contains(" 58.40 V\n"), rig.out.constData());
    // As on the settings page: one parameter read and no status polling.
    QCOMPARE(rig.requestsSince(), QList<QByteArray>{buildReadParamCmd()});

    // A second run over a fresh link; the JSON lists all 77 registers in order, each equal to the
    // board's value.
    rig.out.clear();
    rig.closeLink();
    QCOMPARE(rig.run(paramsCommand(), {"--device", kBoard, "--json"}), 0);
    const QJsonArray registers = json(rig.out).value("registers").toArray();
    QCOMPARE(registers.size(), 77);
    for (int i = 0; i < 77; ++i)
        QCOMPARE(registers[i].toInt(), int(held.registers()[i]));
}

void TestCliLive::paramsWithoutAnswerFailsAfterThreeReads()
{
    LiveRig rig;
    // With answers swallowed, params sends three identical parameter reads and then fails with
    // exit 1, printing nothing.
    rig.central.setAnswersSwallowed(true);
    QCOMPARE(rig.run(paramsCommand(), {"--device", kBoard}), 1);
    QCOMPARE(rig.out, QByteArray());
    QVERIFY2(rig.err.contains("no answer to the parameter read (3 attempts)"), rig.err.constData());
    QCOMPARE(rig.requestsSince(), QList<QByteArray>(3, buildReadParamCmd()));
}

// --- set -------------------------------------------------------------------------------------------

void TestCliLive::setWritesConvertedValuesAndReadsBack()
{
    LiveRig rig;
    // The password comes from the environment, so the run must not prompt.
    rig.environment.insert("OHMTRAIL_ADMIN_PASSWORD", kPassword);
    QList<std::uint16_t> expected = rig.central.bms().parameterRegisters();
    expected[14] = 3600; // Cell OV Threshold, scale 1000
    expected[7] = 51;    // OV Chg Delay, scale 0.1: 50.5 away from zero
    expected[13] = 0;    // Cell OV Enable, a switch

    // Values are given in display units: 3.6 at scale 1000 becomes 3600, 505 ms at scale 0.1
    // becomes 50.5 and rounds to 51, printed back as 510 ms, and "off" becomes 0.
    QCOMPARE(rig.run(setCommand(), {"--device", kBoard, "--lang", "en", "14=3.6", "7=505", "13=off"}), 0);
    QCOMPARE(rig.err, QByteArray());
    QCOMPARE(rig.central.bms().parameterRegisters(), expected);
    // One read, one write of the whole block with the three changes, then one read to verify;
    // nothing else is sent.
    QCOMPARE(rig.requestsSince(),
             QList<QByteArray>({buildReadParamCmd(), buildWriteParamCmd(expected), buildReadParamCmd()}));
    QCOMPARE(QString::fromUtf8(rig.out), QStringLiteral("[14] Cell OV Threshold: 3.600 V (was 3.650)\n"
                                                        "[7] OV Chg Delay: 510 ms (was 2000)\n"
                                                        "[13] Cell OV Enable: OFF (was ON)\n"
                                                        "written and verified\n"));
    QVERIFY(rig.terminal.prompts.isEmpty());
}

void TestCliLive::setPasswordSources_data()
{
    QTest::addColumn<QString>("stored");    // the adminPassword setting; empty: unset
    QTest::addColumn<QString>("variable");  // OHMTRAIL_ADMIN_PASSWORD; "<unset>": not set
    QTest::addColumn<QStringList>("typed"); // what the terminal answers; empty: no terminal
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("message");

    // The variable outranks the terminal, and a stored password replaces the built-in one; status
    // 2 marks a wrong password, status 1 a missing or unreadable one.
    QTest::newRow("variable, built-in password") << ""
                                                 << "5274" << QStringList() << true << 0 << "";
    QTest::newRow("variable wins over the terminal")
        << ""
        << "1234" << QStringList{"5274"} << false << 2 << "Wrong password; nothing was written";
    QTest::newRow("empty variable") << ""
                                    << "" << QStringList() << false << 2 << "Wrong password";
    QTest::newRow("typed on the terminal") << ""
                                           << "<unset>" << QStringList{"5274"} << true << 0 << "";
    QTest::newRow("typed wrong") << ""
                                 << "<unset>" << QStringList{"5275"} << false << 2 << "Wrong password";
    QTest::newRow("no terminal, no variable")
        << ""
        << "<unset>" << QStringList() << false << 1 << "set OHMTRAIL_ADMIN_PASSWORD or run on a terminal";
    QTest::newRow("stored password replaces the built-in one")
        << "8888"
        << "5274" << QStringList() << false << 2 << "Wrong password";
    QTest::newRow("stored password") << "8888"
                                     << "8888" << QStringList() << true << 0 << "";
    // A password that could not be read back: the default no longer unlocks, and nothing is asked.
    QTest::newRow("lost password, default given")
        << "<lost>"
        << "5274" << QStringList() << false << 1 << "the saved administrator password could not be read";
    QTest::newRow("lost password, terminal")
        << "<lost>"
        << "<unset>" << QStringList{"5274"} << false << 1 << "run `ohmtrail-cli password`";
}

void TestCliLive::setPasswordSources()
{
    QFETCH(QString, stored);
    QFETCH(QString, variable);
    QFETCH(QStringList, typed);
    QFETCH(bool, accepted);
    QFETCH(int, status);
    QFETCH(QString, message);
    LiveRig rig;
    // "<lost>" is set up through the store's lost-password key rather than by storing a password.
    const bool lost = stored == "<lost>";
    if (lost)
        rig.store.setValue(QString::fromLatin1(kAdminPasswordLostKey), "true");
    else if (!stored.isEmpty())
        rig.store.setValue("adminPassword", stored);
    if (variable != "<unset>")
        rig.environment.insert("OHMTRAIL_ADMIN_PASSWORD", variable);
    for (const QString &line : typed)
        rig.terminal.answers.enqueue(TerminalAnswer::typed(line));

    QCOMPARE(rig.run(setCommand(), {"--device", kBoard, "6=57.6"}), status);
    // Register 6 holds 5840, shown as 58.40 V, and becomes 5760 only when the write is accepted.
    QCOMPARE(rig.central.bms().parameterRegisters()[6], accepted ? 5760 : 5840);
    // Exactly one prompt when the variable is unset and the password is not lost; a lost password
    // is refused without asking.
    QCOMPARE(rig.terminal.prompts.size(), variable == "<unset>" && !lost ? 1 : 0);
    if (!accepted) {
        QVERIFY2(rig.err.contains(message.toUtf8()), rig.err.constData());
        // A refused password sends no frame and leaves the link closed.
        QVERIFY(rig.requests.isEmpty());
        QVERIFY(!rig.state.isConnectedProvider().value());
    }
    // No password from any source, right or wrong, may appear on stdout or stderr; empty values
    // and placeholders starting with '<' are skipped.
    for (const QString &secret : QStringList{stored, variable, "5274"} + typed) {
        if (!secret.isEmpty() && !secret.startsWith(u'<'))
            QVERIFY2(!rig.out.contains(secret.toUtf8()) && !rig.err.contains(secret.toUtf8()),
                     qPrintable(secret));
    }
}

// A BMS that keeps other values than it was sent (here: something else writes in between).
void TestCliLive::setFailsWhenTheBmsHoldsOtherValues()
{
    LiveRig rig;
    rig.environment.insert("OHMTRAIL_ADMIN_PASSWORD", kPassword);
    bool written = false;
    // After a frame with the given prefix arrives, the next parameter read makes the virtual board
    // receive another write setting register 14 to 3500, once, so the command's verification reads
    // a value it did not send.
    QObject::connect(&rig.central.bms(), &VirtualBms::requestReceived, [&](const QByteArray &frame) {
        if (frame.startsWith(QByteArray::fromHex("FE101100")))
            written = true;
        else if (written && frame == buildReadParamCmd()) {
            QList<std::uint16_t> other = rig.central.bms().parameterRegisters();
            other[14] = 3500;
            rig.central.bms().receive(buildWriteParamCmd(other));
            written = false;
        }
    });
    // Exit 3 reports a mismatch after writing, and the message lists each parameter with what was
    // sent and what the board holds.
    QCOMPARE(rig.run(setCommand(), {"--device", kBoard, "--lang", "en", "14=3.6"}), 3);
    QVERIFY2(
        rig.err.contains("the board did not take what was written:\n  [14] Cell OV Threshold: sent 3.600 V, "
                         "held 3.500 V"),
        rig.err.constData());
}

void TestCliLive::setRefusesBadAssignmentsBeforeAsking_data()
{
    QTest::addColumn<QStringList>("assignments");
    QTest::addColumn<QString>("message");
    QTest::newRow("none") << QStringList() << "missing INDEX=VALUE";
    QTest::newRow("no value") << QStringList{"14"} << "not INDEX=VALUE";
    // Index 77 lies past the 77-register block, whose indices run from 0 to 76.
    QTest::newRow("index out of range") << QStringList{"77=1"} << "77";
    QTest::newRow("not a number") << QStringList{"14=abc"} << "not a finite decimal number";
    QTest::newRow("decimal comma") << QStringList{"14=3,6"} << "not a finite decimal number";
    QTest::newRow("below the register") << QStringList{"6=-5"} << "outside 0..65535";
    // 65.536 at scale 1000 is 65536, one above the largest value a register can hold.
    QTest::newRow("above the register") << QStringList{"14=65.536"} << "outside 0..65535";
    QTest::newRow("switch word") << QStringList{"13=maybe"} << "on, off, 1 or 0";
    QTest::newRow("switch number") << QStringList{"13=2"} << "on, off, 1 or 0";
    // 0x0E is 14 in hex, so the same register given twice in different notations is still caught.
    QTest::newRow("twice") << QStringList{"14=3.6", "0x0E=3.5"} << "more than once";
}

void TestCliLive::setRefusesBadAssignmentsBeforeAsking()
{
    QFETCH(QStringList, assignments);
    QFETCH(QString, message);
    LiveRig rig;
    // A typed password is queued, yet bad assignments must be refused with exit 2 before any
    // prompt or frame.
    rig.terminal.answers.enqueue(TerminalAnswer::typed(kPassword));
    QCOMPARE(rig.run(setCommand(), QStringList{"--device", kBoard} + assignments), 2);
    QVERIFY2(rig.err.contains(message.toUtf8()), rig.err.constData());
    QVERIFY(rig.terminal.prompts.isEmpty());
    QVERIFY(rig.requests.isEmpty());
}

// --- command ---------------------------------------------------------------------------------------

void TestCliLive::mosSwitchReadsTheStatusBack_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<QByteArray>("frame");
    QTest::addColumn<QString>("flag");
    QTest::addColumn<QString>("printed");
    QTest::newRow("charge off") << "charge-mos" << QByteArray::fromHex("FE10180600010200007BC3")
                                << "CMOS_FLAG"
                                << "Charge MOS: OFF\n";
    QTest::newRow("discharge off") << "discharge-mos" << QByteArray::fromHex("FE10180700010200007A12")
                                   << "DMOS_FLAG"
                                   << "Discharge MOS: OFF\n";
}

void TestCliLive::mosSwitchReadsTheStatusBack()
{
    QFETCH(QString, action);
    QFETCH(QByteArray, frame);
    QFETCH(QString, flag);
    QFETCH(QString, printed);
    LiveRig rig;
    // The command sends the switch frame and then reads the status back, printing the switch state
    // from that read.
    QCOMPARE(rig.run(remoteCommand(), {"--device", kBoard, "--lang", "en", action, "off"}), 0);
    QCOMPARE(QString::fromUtf8(rig.out), printed);
    QCOMPARE(rig.requestsSince(), QList<QByteArray>({frame, buildReadBmsCmd()}));
    // The status read goes out at least 500 ms of virtual time after the switch frame.
    QVERIFY(rig.requests[1].atMs - rig.requests[0].atMs >= 500);

    // The board keeps the state: a status read afterwards shows the switch off, the other still on.
    rig.closeLink();
    rig.out.clear();
    QCOMPARE(rig.run(statusCommand(), {"--device", kBoard, "--json"}), 0);
    const QJsonObject overview = json(rig.out).value("overview").toObject();
    QCOMPARE(activeFlag(overview, flag), false);
    // Only the switched MOS is off; the other flag stays active.
    QCOMPARE(activeFlag(overview, flag == "CMOS_FLAG" ? "DMOS_FLAG" : "CMOS_FLAG"), true);

    rig.closeLink();
    rig.out.clear();
    QCOMPARE(rig.run(remoteCommand(), {"--device", kBoard, "--lang", "en", action, "on"}), 0);
    // Switching back on prints the same line with ON.
    QCOMPARE(QString::fromUtf8(rig.out), QString(printed).replace("OFF", "ON"));
}

void TestCliLive::mosSwitchWithoutReadBackAnswerFails()
{
    LiveRig rig;
    rig.central.setAnswersSwallowed(true);
    // The switch frame goes out, but with no answer to the read-back the command fails with exit 1
    // and prints nothing.
    QCOMPARE(rig.run(remoteCommand(), {"--device", kBoard, "charge-mos", "off"}), 1);
    QVERIFY2(rig.err.contains("did not answer the status read"), rig.err.constData());
    QCOMPARE(rig.out, QByteArray());
    QVERIFY(!rig.central.bms().chargeMosOn()); // the command itself went out
}

void TestCliLive::oneShotCommandsWithYes_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<QByteArray>("frame");
    QTest::addColumn<QString>("printed");
    QTest::newRow("reset") << "reset" << QByteArray::fromHex("FE1018000001020001BA65")
                           << "BMS Reset & Reboot - Command sent\n";
    QTest::newRow("shutdown") << "shutdown" << QByteArray::fromHex("FE1018010001020001BBB4")
                              << "Enter Shutdown Mode - Command sent\n";
    QTest::newRow("factory reset") << "factory-reset" << QByteArray::fromHex("FE1018020001020001BB87")
                                   << "Restore Factory Settings - Command sent\n";
    QTest::newRow("current calibration") << "current-cal" << QByteArray::fromHex("FE1018030001020001BA56")
                                         << "Current Zero Calibration - Command sent\n";
}

void TestCliLive::oneShotCommandsWithYes()
{
    QFETCH(QString, action);
    QFETCH(QByteArray, frame);
    QFETCH(QString, printed);
    LiveRig rig;
    // --yes skips the confirmation, and the command prints that it was sent without waiting for an
    // answer.
    QCOMPARE(rig.run(remoteCommand(), {"--device", kBoard, "--lang", "en", "--yes", action}), 0);
    QCOMPARE(QString::fromUtf8(rig.out), printed);
    rig.closeLink(); // the frame is still on its way
    // Exactly the one command frame, with no status read-back as the MOS switches do.
    QCOMPARE(rig.requestsSince(), QList<QByteArray>{frame});
    QVERIFY(rig.terminal.prompts.isEmpty());
}

void TestCliLive::oneShotConfirmation_data()
{
    QTest::addColumn<QStringList>("typed"); // empty: no terminal
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("message");
    QTest::newRow("y") << QStringList{"y"} << 0 << "";
    // Surrounding spaces and letter case do not matter in the answer.
    QTest::newRow("YES") << QStringList{" YES "} << 0 << "";
    QTest::newRow("n") << QStringList{"n"} << 1 << "not confirmed; nothing was sent";
    // An empty answer counts as no, the default shown by [y/N].
    QTest::newRow("just enter") << QStringList{""} << 1 << "not confirmed";
    QTest::newRow("no terminal") << QStringList() << 1 << "no terminal to ask on, and no --yes";
}

void TestCliLive::oneShotConfirmation()
{
    QFETCH(QStringList, typed);
    QFETCH(int, exitCode);
    QFETCH(QString, message);
    LiveRig rig;
    for (const QString &line : typed)
        rig.terminal.answers.enqueue(TerminalAnswer::typed(line));
    QCOMPARE(rig.run(remoteCommand(), {"--device", kBoard, "--lang", "en", "factory-reset"}), exitCode);
    // One second of virtual time lets a sent frame arrive before the requests are counted.
    rig.clock.advance(1s);
    // The same prompt is recorded in every row, including the one with no queued answer.
    QCOMPARE(
        rig.terminal.prompts,
        QStringList{"Restore Factory Settings: Confirm factory reset? All parameters will be reset! [y/N] "});
    QCOMPARE(rig.requests.size(), exitCode == 0 ? 1 : 0);
    QVERIFY2(rig.err.contains(message.toUtf8()), rig.err.constData());
    if (exitCode != 0)
        QVERIFY(!rig.state.isConnectedProvider().value());
}

// The link drops frames silently while it is down; nothing may be reported as sent then.
void TestCliLive::nothingIsSentOverALinkThatIsDown()
{
    LiveRig rig;
    // openLink resolves to an empty problem text when the link opens.
    QCOMPARE(rig.await(openLink(rig.context, kBoard)), QString());
    QCOMPARE(linkProblem(rig.context), QString());
    rig.central.dropLink();
    // Once 100 ms of virtual time have passed, the context reports the drop.
    rig.clock.advance(100ms);
    QCOMPARE(linkProblem(rig.context), QStringLiteral("Device not connected"));
    // Sending now resolves to the same problem text instead of reporting success, and even a
    // second later no frame has reached the board.
    QCOMPARE(rig.await(sendOverLink(rig.context, buildMosCmd(0x1806, 0))),
             QStringLiteral("Device not connected"));
    rig.clock.advance(1s);
    QVERIFY(rig.requests.isEmpty());
}

// --- a board that refuses notifications ------------------------------------------------------------

void TestCliLive::unansweringBoardFailsTheCommand_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("bridgeSendsUnasked");
    QTest::addColumn<int>("exitCode");
    QTest::addRow("params") << QStringList{"params", "--device", kBoard} << false << 1;
    QTest::addRow("status") << QStringList{"status", "--device", kBoard} << false << 1;
    QTest::addRow("mos switch") << QStringList{"command", "--device", kBoard, "charge-mos", "off"} << false
                                << 1;
    QTest::addRow("reset") << QStringList{"command", "--device", kBoard, "--yes", "reset"} << false << 1;
    // A bridge that sends without being asked makes the link work with its first answer.
    QTest::addRow("reset, answered") << QStringList{"command", "--device", kBoard, "--yes", "reset"} << true
                                     << 0;
    QTest::addRow("params, answered") << QStringList{"params", "--device", kBoard} << true << 0;
}

void TestCliLive::unansweringBoardFailsTheCommand()
{
    QFETCH(QStringList, arguments);
    QFETCH(bool, bridgeSendsUnasked);
    QFETCH(int, exitCode);
    // Every row runs with the fault named NotificationsRefused; rows marked answered also let the
    // bridge send without being asked.
    LiveRig rig(SimulationOptions{.faults = {SimulationFault::NotificationsRefused}});
    // Per the rows, a bridge that sends unasked lets reset and params end with 0 despite the
    // fault.
    rig.central.setSendsUnasked(bridgeSendsUnasked);
    // The first argument names the command, looked up in liveCommands(); the rest are its own
    // arguments.
    const QString name = arguments.takeFirst();
    const QList<LiveCommand> commands = liveCommands();
    const auto command = std::find_if(commands.cbegin(), commands.cend(),
                                      [&](const LiveCommand &c) { return c.name == name; });
    QCOMPARE(rig.run(*command, arguments + QStringList{"--lang", "en"}), exitCode);
    if (exitCode == 0) {
        QCOMPARE(rig.err, QByteArray());
        return;
    }
    // A failure is exactly one stderr line naming the command and the cause, with nothing on
    // stdout.
    QCOMPARE(rig.err,
             "ohmtrail-cli " + name.toUtf8() + ": the BMS is not answering (notifications were refused)\n");
    QCOMPARE(rig.out, QByteArray());
}

// Following, a board that does not answer is dropped and reconnected again and again, as after a drop.
void TestCliLive::watchKeepsReconnectingToAnUnansweringBoard()
{
    LiveRig rig(SimulationOptions{.faults = {SimulationFault::NotificationsRefused}});
    const QFuture<int> watch = rig.start(statusCommand(), {"--device", kBoard, "--json", "--watch"});
    const QByteArray dropped = "the BMS is not answering (notifications were refused); reconnecting";
    // Up to two minutes of virtual time for three drops; the watch is still running, and two
    // recoveries lie between them.
    rig.advanceUntil([&] { return rig.err.count(dropped) == 3; }, 2min);
    QVERIFY(!watch.isFinished());
    QCOMPARE(rig.err.count("is back"), 2);
    rig.interruption.request();
    QCOMPARE(rig.await(watch), 0);
    // No status line was ever printed, and the interruption still ends the watch with 0.
    QCOMPARE(rig.out, QByteArray());
}

// --- scan ------------------------------------------------------------------------------------------

void TestCliLive::scanListsEachMatchingDeviceOnce()
{
    LiveRig rig;
    // A bystander whose name passes the filter, so it must be listed.
    rig.central.addBystander({"11:22:33:44:55:66", "HL-2", -70});
    rig.central.addBystander({"11:22:33:44:55:77", "speaker", -50}); // fails the name filter
    const QFuture<int> scan = rig.start(scanCommand(), {"--seconds", "25"});
    // Seen only after the manager's own 10 s scan has ended: the listing starts the next one.
    rig.advanceUntil([&] { return rig.clock.elapsedMs() >= 15000; });
    // Added at 15 s, after the manager's first 10 s scan, so only the next scan can find it.
    rig.central.addBystander({"11:22:33:44:55:88", "NB-LATE", -80});
    QCOMPARE(rig.await(scan), 0);
    // --seconds 25 must end the scan at 25 s of virtual time, less than 500 ms later.
    QVERIFY2(rig.clock.elapsedMs() >= 25000 && rig.clock.elapsedMs() < 25500,
             qPrintable(QString::number(rig.clock.elapsedMs())));

    const QList<QByteArray> listed = lines(rig.out);
    // Three lines, for the board, HL-2 and NB-LATE, each listed once though seen in more than one
    // scan.
    QCOMPARE(listed.size(), 3);
    // Identifier, RSSI at the first sighting (the board's own wobbles a little), name.
    const QRegularExpression row(QStringLiteral("^(\\S+)  +(-\\d+) dBm  (.*)$"));
    const QList<std::tuple<QString, int, QString>> expected{
        {kBoard, -62, "BMS-V16"}, {"11:22:33:44:55:66", -70, "HL-2"}, {"11:22:33:44:55:88", -80, "NB-LATE"}};
    for (int i = 0; i < 3; ++i) {
        const QRegularExpressionMatch match = row.match(QString::fromUtf8(listed[i]));
        QVERIFY2(match.hasMatch(), listed[i].constData());
        QCOMPARE(match.captured(1), std::get<0>(expected[i]));
        // The RSSI may differ by up to 10 dBm from the first sighting's value.
        QVERIFY2(std::abs(match.captured(2).toInt() - std::get<1>(expected[i])) <= 10, listed[i].constData());
        QCOMPARE(match.captured(3), std::get<2>(expected[i]));
    }
    // After the command returns, scanning has stopped and the user-scan flag is cleared.
    QVERIFY(!rig.central.isScanning());
    QVERIFY(!rig.state.userScanActiveProvider().value());

    // With the adapter off, a new scan fails at once with exit 1.
    rig.central.setAdapterPowered(false);
    rig.out.clear();
    QCOMPARE(rig.run(scanCommand(), {}), 1);
    QVERIFY2(rig.err.contains("the Bluetooth adapter is off"), rig.err.constData());
}

// The adapter switched off mid-scan ends the scan with the adapter's message and status 1, after the
// boards already listed.
void TestCliLive::scanEndsWhenTheAdapterGoesOff()
{
    LiveRig rig;
    const QFuture<int> scan = rig.start(scanCommand(), {"--seconds", "5"});
    // By 1.5 s the board has been listed once.
    rig.advanceUntil([&] { return rig.clock.elapsedMs() >= 1500; });
    QCOMPARE(lines(rig.out).size(), 1);
    rig.central.setAdapterPowered(false);
    // Switching off ends the 5 s scan within 200 ms with status 1, keeping the line already
    // printed.
    QCOMPARE(rig.await(scan), 1);
    QVERIFY(rig.clock.elapsedMs() < 1700);
    QCOMPARE(rig.err, QByteArray("ohmtrail-cli scan: the Bluetooth adapter is off\n"));
    QCOMPARE(lines(rig.out).size(), 1);
    // The user-scan flag is cleared on this path too.
    QVERIFY(!rig.state.userScanActiveProvider().value());
}

void TestCliLive::scanEndsWhenInterrupted()
{
    LiveRig rig;
    const QFuture<int> scan = rig.start(scanCommand(), {"--seconds", "60"});
    // Interrupts as soon as the first device is printed; the 60 s scan must end before 3 s with
    // status 0 and scanning stopped.
    rig.advanceUntil([&] { return !rig.out.isEmpty(); });
    rig.interruption.request();
    QCOMPARE(rig.await(scan), 0);
    QVERIFY(rig.clock.elapsedMs() < 3000);
    QVERIFY(!rig.central.isScanning());
}

QTEST_GUILESS_MAIN(TestCliLive)
#include "tst_cli_live.moc"
