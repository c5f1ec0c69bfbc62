// ohmtrail-cli without --simulate: the real Qt Bluetooth path, against the fake bluetoothd on a private
// system bus that the program reaches through DBUS_SYSTEM_BUS_ADDRESS.

#include "fake_bluez_environment.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>
#include <unistd.h>

class TestCliOverBluez : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void statusDecodesTheAnswer();
    void scanListsTheBridge();
    void adapterOffIsReported();

private:
    struct Run
    {
        int exitCode = -1;
        QByteArray out;
        QByteArray err;
    };
    Run run(const QStringList &arguments);

    FakeBluezEnvironment m_environment{QStringLiteral(OHMTRAIL_FAKE_BLUETOOTHD_PATH)};
    QTemporaryDir m_home;
};

void TestCliOverBluez::initTestCase()
{
    QString error;
    QVERIFY2(m_environment.startBus(&error), qPrintable(error));
    QVERIFY2(m_environment.startBluez({}, &error), qPrintable(error));
}

TestCliOverBluez::Run TestCliOverBluez::run(const QStringList &arguments)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("DBUS_SYSTEM_BUS_ADDRESS", m_environment.busAddress());
    environment.insert("XDG_CONFIG_HOME", m_home.path());
    environment.insert("HOME", m_home.path());
    QProcess process;
    process.setProcessEnvironment(environment);
    process.setChildProcessModifier([] { ::setsid(); });
    process.start(QStringLiteral(OHMTRAIL_CLI_PATH), arguments);
    if (!process.waitForFinished(30000) || process.exitStatus() != QProcess::NormalExit)
        return {};
    return {process.exitCode(), process.readAllStandardOutput(), process.readAllStandardError()};
}

// The fake bluetoothd knows no device until a discovery sees it, like bluetoothd after a restart: the
// connect by identifier has to find the board first.
void TestCliOverBluez::statusDecodesTheAnswer()
{
    const Run result = run({"status", "--device", "C0:FF:EE:00:00:01", "--json", "--lang", "en"});
    QVERIFY2(result.exitCode == 0, result.err.constData());
    QCOMPARE(result.err, QByteArray());
    QCOMPARE(result.out.count('\n'), 1);
    const QJsonObject answer = QJsonDocument::fromJson(result.out).object();
    const QJsonObject overview = answer.value("overview").toObject();
    const QJsonObject detail = answer.value("detail").toObject();
    const double voltage = overview.value("totalVoltage").toDouble();
    QVERIFY2(voltage > 40 && voltage < 60, qPrintable(QString::number(voltage)));
    QCOMPARE(detail.value("totalVoltage").toDouble(), voltage);
    QCOMPARE(detail.value("cellVoltages").toArray().size(), detail.value("cellCount").toInt());
    QCOMPARE(overview.value("sysStatus").toArray().size(), 15);
    QVERIFY(QDateTime::fromString(answer.value("time").toString(), Qt::ISODateWithMs).isValid());
}

// After the status test bluetoothd remembers the bridge and reports it at once without a reading; it is
// listed when heard, with the strength it was heard at.
void TestCliOverBluez::scanListsTheBridge()
{
    const Run result = run({"scan", "--seconds", "1"});
    QCOMPARE(result.exitCode, 0);
    QCOMPARE(result.out, QByteArray("C0:FF:EE:00:00:01   -58 dBm  PACK-V16-FAKE\n"));
}

void TestCliOverBluez::adapterOffIsReported()
{
    QString error;
    QVERIFY2(m_environment.control("SetPowered", {false}, &error), qPrintable(error));
    const Run status = run({"status", "--device", "C0:FF:EE:00:00:01"});
    const Run scan = run({"scan"});
    QVERIFY2(m_environment.control("SetPowered", {true}, &error), qPrintable(error));
    QCOMPARE(status.exitCode, 1);
    QCOMPARE(status.err, QByteArray("ohmtrail-cli status: the Bluetooth adapter is off\n"));
    QCOMPARE(scan.exitCode, 1);
    QCOMPARE(scan.err, QByteArray("ohmtrail-cli scan: the Bluetooth adapter is off\n"));
}

QTEST_GUILESS_MAIN(TestCliOverBluez)
#include "tst_cli_over_bluez.moc"
