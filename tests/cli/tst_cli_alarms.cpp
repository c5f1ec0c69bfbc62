/*
 * Runs the built ohmtrail-cli as a separate process, simulating the board, with the alarms command
 * on that board and English output, once for each simulated scenario. Each test gets a fresh
 * temporary directory used as HOME and XDG_CONFIG_HOME. scenarios() may first write settings there
 * through SettingsKeyValueStore, and alarms() then launches the process on the virtual clock and
 * collects its exit code and output. Each JSON line is compared field by field once its time is
 * removed. The time is checked separately against a window of seconds after kStart.
 */
#include "platform/settings_key_value_store.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>
#include <unistd.h>

namespace {

// Must match the device field written into every expected JSON line in scenarios_data.
const QString kBoard = QStringLiteral("C0:FF:EE:00:00:01");
// Where the virtual clock starts.
const QDateTime kStart(QDate(2026, 1, 1), QTime(12, 0), Qt::UTC);

// One expected event: its JSON line without the time, and the span of seconds after the start it falls in.
struct Expected
{
    // fromS and toS are inclusive bounds on the event's offset from kStart.
    QString json;
    double fromS;
    double toS;
};

// Invalid JSON yields an empty object, which then fails the comparison.
QJsonObject object(const QByteArray &json)
{
    return QJsonDocument::fromJson(json).object();
}

} // namespace

// Lets the expected events travel as a QTest column.
Q_DECLARE_METATYPE(QList<Expected>)

// ohmtrail-cli alarms as scripts run it: the scenarios of the simulated board on virtual time, with a
// settings directory of its own.
class TestCliAlarms : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void scenarios_data();
    void scenarios();
    void textLines();

private:
    struct Run
    {
        int exitCode = -1;
        QByteArray out;
        QByteArray err;
    };
    Run alarms(const QStringList &options) const;

    // Held by pointer so init() can replace it before each test; the old directory is removed as
    // it is destroyed.
    std::unique_ptr<QTemporaryDir> m_home;
};

void TestCliAlarms::init()
{
    m_home = std::make_unique<QTemporaryDir>();
    QVERIFY(m_home->isValid());
}

TestCliAlarms::Run TestCliAlarms::alarms(const QStringList &options) const
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("XDG_CONFIG_HOME", m_home->path());
    environment.insert("HOME", m_home->path());
    environment.insert("OHMTRAIL_SIM_CLOCK", "virtual");
    QProcess process;
    process.setProcessEnvironment(environment);
    // setsid gives the child a session of its own with no controlling terminal.
    process.setChildProcessModifier([] { ::setsid(); });
    process.start(QStringLiteral(OHMTRAIL_CLI_PATH),
                  QStringList{"--simulate", "alarms", "--device", kBoard, "--lang", "en"} + options);
    // On a timeout or crash the default Run comes back, and its exitCode of -1 fails the exit
    // check.
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit)
        return {};
    return {process.exitCode(), process.readAllStandardOutput(), process.readAllStandardError()};
}

void TestCliAlarms::scenarios_data()
{
    QTest::addColumn<QString>("scenario");
    QTest::addColumn<QStringList>("settings"); // key=value lines of the settings file
    QTest::addColumn<QList<Expected>>("expected");
    // A value of 0 turns this check off.
    QTest::addColumn<double>("episodeAtLeastS"); // between the first two events

    const QString board = QStringLiteral(R"j("device":"C0:FF:EE:00:00:01")j");
    const auto line = [&board](const char *fields) { return QStringLiteral("{%1,%2}").arg(board, fields); };

    QTest::newRow("cell-overvoltage: cell 7 past its limit within the first minute, for over a minute")
        << "cell-overvoltage" << QStringList{}
        << QList<
               Expected>{{line(
                              R"j("kind":"cell-overvoltage","state":"raised","cell":7,"value":3.67,"threshold":3.6,)j"
                              R"j("text":"Cell 7 at 3.670 V is above 3.600 V")j"),
                          30, 60},
                         {line(
                              R"j("kind":"cell-overvoltage","state":"cleared","cell":7,"value":3.518,"threshold":3.6,)j"
                              R"j("text":"Cell 7 back to 3.518 V")j"),
                          60, 240}}
        << 60.0;
    QTest::newRow("cell-overvoltage against a limit of the user's own")
        << "cell-overvoltage" << QStringList{"alarm_cell_overvoltage_limit=3.63"}
        << QList<
               Expected>{{line(
                              R"j("kind":"cell-overvoltage","state":"raised","cell":7,"value":3.67,"threshold":3.63,)j"
                              R"j("text":"Cell 7 at 3.670 V is above 3.630 V")j"),
                          30, 60},
                         {line(
                              R"j("kind":"cell-overvoltage","state":"cleared","cell":7,"value":3.55,"threshold":3.63,)j"
                              R"j("text":"Cell 7 back to 3.550 V")j"),
                          60, 240}}
        << 50.0;
    QTest::newRow("overheat: the MOS past its limit and back")
        << "overheat" << QStringList{}
        << QList<
               Expected>{{line(
                              R"j("kind":"mos-overtemperature","state":"raised","sensor":1,"value":84,"threshold":82,)j"
                              R"j("text":"MOS at 84.0 °C is above 82.0 °C")j"),
                          20, 240},
                         {line(
                              R"j("kind":"mos-overtemperature","state":"cleared","sensor":1,"value":75.3,"threshold":82,)j"
                              R"j("text":"MOS back to 75.3 °C")j"),
                          20, 240}}
        << 0.0;
    QTest::newRow("protection: raised and cleared at once, 30 s apart")
        << "protection" << QStringList{}
        << QList<
               Expected>{{line(
                              R"j("kind":"protection","state":"raised","text":"BMS protection: Charge OC (Level 1)")j"),
                          60, 61},
                         {line(R"j("kind":"protection","state":"cleared","text":"BMS protection over")j"), 90,
                          91}}
        << 30.0;
    QTest::newRow("protection switched off")
        << "protection" << QStringList{"alarm_protection=0"} << QList<Expected>{} << 0.0;
    QTest::newRow("flaky-link: one link-lost alarm, for the long outage only")
        << "flaky-link" << QStringList{}
        << QList<Expected>{{line(R"j("kind":"link-lost","state":"raised","value":30,"threshold":30,)j"
                                 R"j("text":"Link lost and not back within 30 s")j"),
                            150, 150.1},
                           {line(R"j("kind":"link-lost","state":"cleared","text":"Link restored")j"), 170,
                            180}}
        << 0.0;
}

void TestCliAlarms::scenarios()
{
    QFETCH(QString, scenario);
    QFETCH(QStringList, settings);
    QFETCH(QList<Expected>, expected);
    QFETCH(double, episodeAtLeastS);
    {
        // The store lives only in this block, so it is gone before the CLI starts and reads the
        // file.
        SettingsKeyValueStore store(m_home->filePath("Ohmtrail/Ohmtrail.conf"));
        for (const QString &setting : settings)
            store.setValue(setting.section(u'=', 0, 0), setting.section(u'=', 1));
    }

    const Run run = alarms({"--sim-scenario", scenario, "--count", "300", "--json"});
    QCOMPARE(run.exitCode, 0);
    const QList<QByteArray> lines =
        run.out.trimmed().isEmpty() ? QList<QByteArray>{} : run.out.trimmed().split('\n');
    QCOMPARE(lines.size(), expected.size());
    QList<double> seconds;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        QJsonObject event = object(lines[i]);
        // take() removes the time, so the rest of the event must equal the expected object
        // exactly.
        const QDateTime time = QDateTime::fromString(event.take("time").toString(), Qt::ISODateWithMs);
        QVERIFY2(time.isValid(), lines[i].constData());
        QCOMPARE(event, object(expected[i].json.toUtf8()));
        // An event 60 500 ms after kStart, for example, counts as 60.5 s.
        seconds << kStart.msecsTo(time) / 1000.0;
        QVERIFY2(seconds[i] >= expected[i].fromS && seconds[i] <= expected[i].toS,
                 qPrintable(QStringLiteral("event %1 at %2 s").arg(i).arg(seconds[i])));
    }
    // Every drop of the course happened and was repaired: the short ones raise nothing.
    if (scenario == "flaky-link") {
        // Each of the four drops is reported as lost and as back on stderr, even though only the
        // long outage raises an alarm.
        QCOMPARE(run.err.count("was lost; reconnecting"), 4);
        QCOMPARE(run.err.count("is back"), 4);
    }
    // For the default cell-overvoltage row, for example, the clear must come at least 60 s after
    // the raise.
    if (episodeAtLeastS > 0)
        QVERIFY2(seconds[1] - seconds[0] >= episodeAtLeastS,
                 qPrintable(QString::number(seconds[1] - seconds[0])));
}

// Without --json: the local time, raised or cleared, the text.
void TestCliAlarms::textLines()
{
    // Each line is an ISO time with milliseconds and a Z or an offset, then two spaces, the state
    // padded to nine characters, and the text. Group 2 takes everything after the two spaces:
    // "raised" plus three spaces, or "cleared" plus two.
    const Run run = alarms({"--sim-scenario", "protection", "--count", "100"});
    QCOMPARE(run.exitCode, 0);
    const QList<QByteArray> lines = run.out.trimmed().split('\n');
    QCOMPARE(lines.size(), 2);
    const QRegularExpression shape(
        QStringLiteral(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}(Z|[+-]\d\d:\d\d)  (.*)$)"));
    const QRegularExpressionMatch raised = shape.match(QString::fromUtf8(lines[0]));
    const QRegularExpressionMatch cleared = shape.match(QString::fromUtf8(lines[1]));
    QVERIFY2(raised.hasMatch() && cleared.hasMatch(), run.out.constData());
    QCOMPARE(raised.captured(2), QStringLiteral("raised   BMS protection: Charge OC (Level 1)"));
    QCOMPARE(cleared.captured(2), QStringLiteral("cleared  BMS protection over"));
}

QTEST_GUILESS_MAIN(TestCliAlarms)
#include "tst_cli_alarms.moc"
