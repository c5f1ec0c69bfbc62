// ohmtrail-cli without --simulate: the real Qt Bluetooth path, against the fake bluetoothd on a private
// system bus that the program reaches through DBUS_SYSTEM_BUS_ADDRESS.

#include "fake_bluez_environment.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>
#include <functional>
#include <unistd.h>

// Starts the command-line program and the window as child processes against the fake bluetoothd
// and checks their exit code, stdout and stderr exactly. QtTest runs the slots in declaration
// order, and later ones rely on state left by earlier ones: scanListsTheBridge expects the bridge
// that statusDecodesTheAnswer made bluetoothd remember.
class TestCliOverBluez : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void statusDecodesTheAnswer();
    void scanListsTheBridge();
    void adapterOffIsReported();
    void adapterSwitchedOffMidScan();
    void adapterRemovedMidScan();
    void noAdapterPresent();
    // With two adapters, the boards in range of the second.
    void scanNamesTheAdapter();
    void adapterOptionPicksTheSecond_data();
    void adapterOptionPicksTheSecond();
    void linkGoesThroughTheChosenAdapter();
    void unknownAdapterNamesBoth_data();
    void unknownAdapterNamesBoth();
    void windowRefusesAnUnknownAdapter_data();
    void windowRefusesAnUnknownAdapter();

private:
    // Outcome of one child run. A default Run (exit code -1, empty output) stands for a child that
    // timed out or crashed, so any comparison with an expected exit code fails.
    struct Run
    {
        int exitCode = -1;
        QByteArray out;
        QByteArray err;
    };
    Run run(const QStringList &arguments);
    // Runs a scan and calls `midScan` once the bridge has been listed.
    Run scanInterrupted(const std::function<void()> &midScan);
    QProcessEnvironment environment() const;

    // One fake bus and bluetoothd shared by every test function, started once in initTestCase.
    FakeBluezEnvironment m_environment{QStringLiteral(OHMTRAIL_FAKE_BLUETOOTHD_PATH)};
    // Temporary home and config directory for the children, so their lookups under HOME and
    // XDG_CONFIG_HOME land in an empty directory that is removed at the end.
    QTemporaryDir m_home;
};

void TestCliOverBluez::initTestCase()
{
    QString error;
    // The bus has to run before bluetoothd can register on it. On failure QVERIFY2 returns at
    // once, and every later test is left without a bus.
    QVERIFY2(m_environment.startBus(&error), qPrintable(error));
    // Started without extra arguments, unlike the later runs with --two-adapters.
    QVERIFY2(m_environment.startBluez({}, &error), qPrintable(error));
}

QProcessEnvironment TestCliOverBluez::environment() const
{
    // Starts from the test's own environment, so variables such as PATH reach the child; only the
    // bus, config and home variables are overridden.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Makes the child's Qt Bluetooth talk to the private bus instead of the machine's system bus.
    environment.insert("DBUS_SYSTEM_BUS_ADDRESS", m_environment.busAddress());
    environment.insert("XDG_CONFIG_HOME", m_home.path());
    environment.insert("HOME", m_home.path());
    return environment;
}

TestCliOverBluez::Run TestCliOverBluez::run(const QStringList &arguments)
{
    QProcess process;
    process.setProcessEnvironment(environment());
    // setsid in the child gives it a session and process group of its own, apart from the test's.
    process.setChildProcessModifier([] { ::setsid(); });
    process.start(QStringLiteral(OHMTRAIL_CLI_PATH), arguments);
    // Bounded at 30 s. A hang or an abnormal exit yields the default Run with exit code -1.
    if (!process.waitForFinished(30000) || process.exitStatus() != QProcess::NormalExit)
        return {};
    // Read only after the child has finished, so both streams hold everything it wrote.
    return {process.exitCode(), process.readAllStandardOutput(), process.readAllStandardError()};
}

// The fake bluetoothd knows no device until a discovery sees it, like bluetoothd after a restart: the
// connect by identifier has to find the board first.
void TestCliOverBluez::statusDecodesTheAnswer()
{
    const Run result = run({"status", "--device", "C0:FF:EE:00:00:01", "--json", "--lang", "en"});
    QVERIFY2(result.exitCode == 0, result.err.constData());
    QCOMPARE(result.err, QByteArray());
    // Exactly one newline: the JSON answer is a single line.
    QCOMPARE(result.out.count('\n'), 1);
    const QJsonObject answer = QJsonDocument::fromJson(result.out).object();
    const QJsonObject overview = answer.value("overview").toObject();
    const QJsonObject detail = answer.value("detail").toObject();
    const double voltage = overview.value("totalVoltage").toDouble();
    // A band, not an exact value, so the check holds for any reading between 40 and 60 V.
    QVERIFY2(voltage > 40 && voltage < 60, qPrintable(QString::number(voltage)));
    QCOMPARE(detail.value("totalVoltage").toDouble(), voltage);
    // The list of cells must be as long as the declared count; for example, a cellCount of 16
    // needs 16 voltages.
    QCOMPARE(detail.value("cellVoltages").toArray().size(), detail.value("cellCount").toInt());
    QCOMPARE(overview.value("sysStatus").toArray().size(), 15);
    // The timestamp must parse as ISO 8601 with milliseconds.
    QVERIFY(QDateTime::fromString(answer.value("time").toString(), Qt::ISODateWithMs).isValid());
    // bluetoothd keeps no signal strength outside a scan: none is known.
    const QJsonObject link = answer.value("link").toObject();
    QCOMPARE(link.value("state").toString(), QStringLiteral("connected"));
    QCOMPARE(link.value("uuidGroup").toInt(), 1);
    QCOMPARE(link.value("payloadSize").toInt(), 244);
    QVERIFY(link.value("rssi").isNull());
    // The polling runs on while the answer is printed: on a busy machine the next request (and even its
    // answer) may be counted already. Every request but one still on its way has been answered.
    const int requests = link.value("requests").toInt();
    const int answers = link.value("answers").toInt();
    // For example, 5 requests with 4 answers pass (one in flight), and so do 5 with 5; 6 with 4,
    // or any run with 0 answers, fails.
    QVERIFY2(answers >= 1 && requests - answers >= 0 && requests - answers <= 1,
             qPrintable(QStringLiteral("%1 requests, %2 answers").arg(requests).arg(answers)));
}

// After the status test bluetoothd remembers the bridge and reports it at once without a reading; it is
// listed when heard, with the strength it was heard at.
void TestCliOverBluez::scanListsTheBridge()
{
    const Run result = run({"scan", "--seconds", "1"});
    QCOMPARE(result.exitCode, 0);
    // Exact match: address, three spaces, strength in dBm, two spaces, name. Any extra device or
    // changed spacing fails.
    QCOMPARE(result.out, QByteArray("C0:FF:EE:00:00:01   -58 dBm  PACK-V16-FAKE\n"));
}

void TestCliOverBluez::adapterOffIsReported()
{
    QString error;
    // Power is switched back on before the comparisons, because a failing QCOMPARE returns at once
    // and would leave the adapter off for the tests after this one.
    QVERIFY2(m_environment.control("SetPowered", {false}, &error), qPrintable(error));
    const Run status = run({"status", "--device", "C0:FF:EE:00:00:01"});
    // No --seconds here, so the scan runs for its default time.
    const Run scan = run({"scan"});
    QVERIFY2(m_environment.control("SetPowered", {true}, &error), qPrintable(error));
    QCOMPARE(status.exitCode, 1);
    QCOMPARE(status.err, QByteArray("ohmtrail-cli status: the Bluetooth adapter is off\n"));
    QCOMPARE(scan.exitCode, 1);
    QCOMPARE(scan.err, QByteArray("ohmtrail-cli scan: the Bluetooth adapter is off\n"));
}

// Reads stdout as it arrives until the bridge's name shows up or 10 s pass without output. midScan
// runs only if the name was seen; otherwise the scan simply runs out its 5 seconds. Text read in
// the loop is kept and joined with the rest after exit.
TestCliOverBluez::Run TestCliOverBluez::scanInterrupted(const std::function<void()> &midScan)
{
    QProcess process;
    process.setProcessEnvironment(environment());
    process.setChildProcessModifier([] { ::setsid(); });
    process.start(QStringLiteral(OHMTRAIL_CLI_PATH), {"scan", "--seconds", "5"});
    QByteArray out;
    while (!out.contains("PACK-V16-FAKE") && process.waitForReadyRead(10000))
        out += process.readAllStandardOutput();
    if (out.contains("PACK-V16-FAKE"))
        midScan();
    // Same 30 s bound and default Run as in run().
    if (!process.waitForFinished(30000) || process.exitStatus() != QProcess::NormalExit)
        return {};
    return {process.exitCode(), out + process.readAllStandardOutput(), process.readAllStandardError()};
}

// Today's scan would run out its five seconds and end with "no device found" and status 0; the adapter
// going off or away in the middle is a failure of the scan instead, after what it listed.
void TestCliOverBluez::adapterSwitchedOffMidScan()
{
    QString error;
    // A failing QVERIFY inside the lambda returns from the lambda only, not from the test. The
    // failure is still recorded, and the scan runs on to its end.
    const Run scan = scanInterrupted([&] { QVERIFY(m_environment.control("SetPowered", {false}, &error)); });
    // Power is restored before the comparisons so that a failure below cannot leave the adapter
    // off.
    QVERIFY2(m_environment.control("SetPowered", {true}, &error), qPrintable(error));
    QCOMPARE(scan.exitCode, 1);
    // What was listed before the interruption stays on stdout.
    QCOMPARE(scan.out, QByteArray("C0:FF:EE:00:00:01   -58 dBm  PACK-V16-FAKE\n"));
    // stderr first names the adapter in use, then gives the reason for the failure.
    QCOMPARE(scan.err, QByteArray("ohmtrail-cli scan: scanning with the adapter hci0 (00:1A:7D:DA:71:10)\n"
                                  "ohmtrail-cli scan: the Bluetooth adapter is off\n"));
}

void TestCliOverBluez::adapterRemovedMidScan()
{
    QString error;
    const Run scan =
        scanInterrupted([&] { QVERIFY(m_environment.control("SetAdapterPresent", {false}, &error)); });
    // reset rather than SetPowered, because the adapter was removed, not switched off.
    QVERIFY2(m_environment.reset(&error), qPrintable(error));
    QCOMPARE(scan.exitCode, 1);
    QCOMPARE(scan.out, QByteArray("C0:FF:EE:00:00:01   -58 dBm  PACK-V16-FAKE\n"));
    QCOMPARE(scan.err,
             QByteArray("ohmtrail-cli scan: scanning with the adapter hci0 (00:1A:7D:DA:71:10)\n"
                        "ohmtrail-cli scan: the Bluetooth adapter is off (it went away during the scan)\n"));
}

void TestCliOverBluez::noAdapterPresent()
{
    QString error;
    QVERIFY2(m_environment.control("SetAdapterPresent", {false}, &error), qPrintable(error));
    const Run status = run({"status", "--adapter", "hci0", "--device", "C0:FF:EE:00:00:01"});
    QVERIFY2(m_environment.reset(&error), qPrintable(error));
    QCOMPARE(status.exitCode, 1);
    // Only the prefix is fixed; whatever follows it is not checked.
    QVERIFY2(
        status.err.startsWith("ohmtrail-cli status: there is no Bluetooth adapter hci0: no adapter present"),
        status.err.constData());
}

// Without --adapter, the default adapter (the first, which hears nothing here) as before; named on stderr.
void TestCliOverBluez::scanNamesTheAdapter()
{
    QString error;
    // From here on the fake bluetoothd runs with two adapters. Each later test asks for this
    // itself rather than relying on this one having run.
    QVERIFY2(m_environment.ensureBluez({"--two-adapters"}, &error), qPrintable(error));
    const Run scan = run({"scan", "--seconds", "1"});
    QCOMPARE(scan.exitCode, 0);
    // Nothing heard: stdout stays empty, "no device found" goes to stderr, and the exit code is
    // still 0.
    QCOMPARE(scan.out, QByteArray());
    QCOMPARE(scan.err, QByteArray("ohmtrail-cli scan: scanning with the adapter hci0 (00:1A:7D:DA:71:10)\n"
                                  "ohmtrail-cli scan: no device found\n"));
}

void TestCliOverBluez::adapterOptionPicksTheSecond_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::newRow("by name") << QStringList{"scan", "--adapter", "hci1", "--seconds", "1"};
    // The lower-case address matches hci1's upper-case address, so the match ignores case.
    QTest::newRow("by address, lower case")
        << QStringList{"scan", "--adapter=00:1a:7d:da:71:11", "--seconds", "1"};
    // The option is also accepted before the command name.
    QTest::newRow("before the command") << QStringList{"--adapter", "hci1", "scan", "--seconds", "1"};
}

void TestCliOverBluez::adapterOptionPicksTheSecond()
{
    QFETCH(QStringList, arguments);
    QString error;
    QVERIFY2(m_environment.ensureBluez({"--two-adapters"}, &error), qPrintable(error));
    const Run scan = run(arguments);
    QCOMPARE(scan.exitCode, 0);
    QCOMPARE(scan.out, QByteArray("C0:FF:EE:00:00:01   -58 dBm  PACK-V16-FAKE\n"));
    QCOMPARE(scan.err, QByteArray("ohmtrail-cli scan: scanning with the adapter hci1 (00:1A:7D:DA:71:11)\n"));
}

// The board is in range of hci1 only: through the default adapter BlueZ has no such device.
void TestCliOverBluez::linkGoesThroughTheChosenAdapter()
{
    QString error;
    QVERIFY2(m_environment.ensureBluez({"--two-adapters"}, &error), qPrintable(error));
    QVERIFY2(m_environment.reset(&error), qPrintable(error));
    // The board is reached only through hci1, so a connected link shows that --adapter was used
    // for the connection and not just for the check.
    const Run result = run({"status", "--adapter", "hci1", "--device", "C0:FF:EE:00:00:01", "--json"});
    QVERIFY2(result.exitCode == 0, result.err.constData());
    const QJsonObject answer = QJsonDocument::fromJson(result.out).object();
    QCOMPARE(answer.value("link").toObject().value("state").toString(), QStringLiteral("connected"));
    QVERIFY(answer.value("overview").toObject().value("totalVoltage").toDouble() > 40);
}

void TestCliOverBluez::unknownAdapterNamesBoth_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("config"); // the bridge's configuration file, when not empty

    QTest::newRow("status") << QStringList{"status", "--adapter", "hci7", "--device", "C0:FF:EE:00:00:01"}
                            << "status"
                            << "";
    QTest::newRow("scan by address") << QStringList{"--adapter", "00:1A:7D:DA:71:99", "scan"} << "scan"
                                     << "";
    QTest::newRow("bridge")
        << QStringList{"bridge", "--adapter",         "hci7", "--device", "C0:FF:EE:00:00:01",
                       "--mqtt", "mqtt://127.0.0.1:1"}
        << "bridge"
        << "";
    // Here the adapter comes only from the configuration file; the command line has no --adapter.
    QTest::newRow("bridge's configuration file")
        << QStringList{"bridge"} << "bridge"
        << "[bridge]\ndevice = C0:FF:EE:00:00:01\nmqtt = mqtt://127.0.0.1:1\nadapter = hci7\n";
}

// Refused before any link or broker: exit 1, naming the adapters there are.
void TestCliOverBluez::unknownAdapterNamesBoth()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, command);
    QFETCH(QString, config);
    QString error;
    QVERIFY2(m_environment.ensureBluez({"--two-adapters"}, &error), qPrintable(error));
    QTemporaryDir directory;
    // The configuration is written to a file in the temporary directory and passed with --config.
    if (!config.isEmpty()) {
        QFile file(directory.filePath("garage.conf"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(config.toUtf8());
        file.close();
        arguments << "--config" << file.fileName();
    }
    const Run result = run(arguments);
    QCOMPARE(result.exitCode, 1);
    QCOMPARE(result.out, QByteArray());
    // Takes the value after --adapter. The configuration-file row has no --adapter, so indexOf
    // gives -1 and the index falls to 0, picking "bridge"; the expected text below uses hci7
    // instead for that row.
    const QString wanted =
        arguments.at(arguments.indexOf("--adapter") >= 0 ? arguments.indexOf("--adapter") + 1 : 0);
    QCOMPARE(
        QString::fromUtf8(result.err),
        QStringLiteral("ohmtrail-cli %1: there is no Bluetooth adapter %2; the adapters present: "
                       "hci0 (00:1A:7D:DA:71:10), hci1 (00:1A:7D:DA:71:11); give --adapter one of them\n")
            .arg(command, config.isEmpty() ? wanted : QStringLiteral("hci7")));
}

void TestCliOverBluez::windowRefusesAnUnknownAdapter_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("present");
    QTest::newRow("Bluetooth") << QStringList{"--adapter", "hci7"}
                               << "hci0 (00:1A:7D:DA:71:10), hci1 (00:1A:7D:DA:71:11)";
    // With --simulate the list of present adapters is the simulated one, not the fake bluetoothd's
    // two.
    QTest::newRow("simulated") << QStringList{"--simulate", "--adapter", "hci7"}
                               << "hci0 (C0:FF:EE:00:00:00)";
}

// The window says it on stderr and exits 1 before it opens.
void TestCliOverBluez::windowRefusesAnUnknownAdapter()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, present);
    QString error;
    QVERIFY2(m_environment.ensureBluez({"--two-adapters"}, &error), qPrintable(error));
    QProcess window;
    QProcessEnvironment environment = this->environment();
    // The offscreen platform lets the window start without a display.
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    // Keeps the window's data files under the temporary home as well.
    environment.insert("XDG_DATA_HOME", m_home.filePath("data"));
    window.setProcessEnvironment(environment);
    // The window gets its software renderer option in addition to the row's arguments.
    window.start(QStringLiteral(OHMTRAIL_APP_PATH), arguments + QStringList{"--renderer", "software"});
    QVERIFY(window.waitForFinished(30000));
    QCOMPARE(window.exitCode(), 1);
    const QString err = QString::fromUtf8(window.readAllStandardError());
    // contains rather than equality, so other lines the window writes to stderr do not matter.
    QVERIFY2(
        err.contains(QStringLiteral("ohmtrail: there is no Bluetooth adapter hci7; the adapters present: %1")
                         .arg(present)),
        qPrintable(err));
}

// Runs without a GUI application object; the window under test runs in its own child process.
QTEST_GUILESS_MAIN(TestCliOverBluez)
#include "tst_cli_over_bluez.moc"
