#include "core/models/parameter_backup.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace {

const QString kBoard = QStringLiteral("C0:FF:EE:00:00:01");
// The bound on a run that should end at once; a run that hangs or reads without end fails here.
constexpr int kPromptlyMs = 5000;

// A pseudo-terminal whose slave side becomes the controlling terminal of a child: what the program
// asks on /dev/tty arrives at the master side.
class PseudoTerminal
{
public:
    PseudoTerminal()
    {
        m_master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (m_master < 0 || ::grantpt(m_master) != 0 || ::unlockpt(m_master) != 0)
            return;
        m_slavePath = QByteArray(::ptsname(m_master));
        m_slave = ::open(m_slavePath.constData(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    }
    ~PseudoTerminal()
    {
        if (m_slave >= 0)
            ::close(m_slave);
        if (m_master >= 0)
            ::close(m_master);
    }
    PseudoTerminal(const PseudoTerminal &) = delete;
    PseudoTerminal &operator=(const PseudoTerminal &) = delete;

    bool isValid() const { return m_slave >= 0; }

    // Runs in the child between fork and exec: a new session whose controlling terminal is the slave.
    std::function<void()> becomeControllingTerminal() const
    {
        const QByteArray path = m_slavePath;
        return [path] {
            ::setsid();
            const int fd = ::open(path.constData(), O_RDWR);
            if (fd >= 0)
                ::ioctl(fd, TIOCSCTTY, 0);
        };
    }

    // What the child wrote to the terminal, until `text` shows up or `timeoutMs` pass.
    QByteArray readUntil(const QByteArray &text, int timeoutMs)
    {
        QElapsedTimer waited;
        waited.start();
        while (!m_seen.contains(text) && waited.elapsed() < timeoutMs) {
            pollfd ready{m_master, POLLIN, 0};
            if (::poll(&ready, 1, 100) <= 0)
                continue;
            char buffer[256];
            const ssize_t got = ::read(m_master, buffer, sizeof buffer);
            if (got > 0)
                m_seen.append(buffer, got);
        }
        return m_seen;
    }

    bool echoes() const
    {
        termios settings{};
        return ::tcgetattr(m_slave, &settings) == 0 && (settings.c_lflag & ECHO);
    }

private:
    int m_master = -1;
    int m_slave = -1;
    QByteArray m_slavePath;
    QByteArray m_seen;
};

} // namespace

// ohmtrail-cli given things to read that are no files (a device, a FIFO without a writer, a directory)
// or a file far larger than its kind ever is, and signalled while it waits at a prompt or for a link: each
// run ends at once, with a message naming the path, or with the status of the signal.
class TestCliFilesAndSignals : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void refusedFiles_data();
    void refusedFiles();
    void signalEndsAWait_data();
    void signalEndsAWait();

private:
    // Simulated boards on the virtual clock, unless `virtualClock` is false.
    QProcessEnvironment environment(bool virtualClock = true) const;
    QString path(const QString &name) const { return m_dir.filePath(name); }

    QTemporaryDir m_dir;
};

void TestCliFilesAndSignals::initTestCase()
{
    QVERIFY(m_dir.isValid());
    QCOMPARE(::mkfifo(QFile::encodeName(path("fifo")).constData(), 0600), 0);
    QVERIFY(QDir(m_dir.path()).mkdir("directory"));
    const auto write = [this](const QString &name, const QByteArray &bytes) {
        QFile file(path(name));
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(bytes), bytes.size());
    };
    ParameterBackup backup;
    backup.registers = QList<std::uint16_t>(77, 0);
    backup.registers[6] = 5840;
    write("backup.json", backup.toDocument());
    // Sound in every other way: only the size is wrong.
    write("large-backup.json", backup.toDocument() + QByteArray(1024 * 1024, ' '));
    write("large.conf", "[bridge]\n" + QByteArray(1024 * 1024, '#') + "\n");
    write("large.password", QByteArray(4097, 'p'));
    write("bridge.conf", "mqtt-user = ohmtrail\nmqtt-password-file = " + path("fifo").toUtf8() + "\n");
}

QProcessEnvironment TestCliFilesAndSignals::environment(bool virtualClock) const
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("XDG_CONFIG_HOME", m_dir.filePath("config"));
    environment.insert("HOME", m_dir.filePath("config"));
    if (virtualClock)
        environment.insert("OHMTRAIL_SIM_CLOCK", "virtual");
    else
        environment.remove("OHMTRAIL_SIM_CLOCK");
    environment.remove("OHMTRAIL_ADMIN_PASSWORD");
    environment.remove("OHMTRAIL_MQTT_PASSWORD");
    return environment;
}

void TestCliFilesAndSignals::refusedFiles_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("says"); // %1: the temporary directory
    QTest::addColumn<int>("exitCode");

    const QStringList diff{"--simulate", "diff", "--device", kBoard};
    const QStringList restore{"--simulate", "restore", "--device", kBoard, "--yes"};
    const QStringList bridge{"--simulate", "bridge", "--device", kBoard, "--mqtt", "mqtt://127.0.0.1:1"};
    const QStringList tlsBridge{"--simulate", "bridge", "--device", kBoard, "--mqtt", "mqtts://127.0.0.1:1"};
    const QString dir = m_dir.path();
    QTest::newRow("diff: a device") << diff + QStringList{"/dev/zero"} << "/dev/zero is not a regular file"
                                    << 2;
    QTest::newRow("diff: a FIFO") << diff + QStringList{dir + "/fifo"} << "%1/fifo is not a regular file"
                                  << 2;
    QTest::newRow("diff: a directory")
        << diff + QStringList{dir + "/directory"} << "%1/directory is not a regular file" << 2;
    QTest::newRow("diff: over 1 MB") << diff + QStringList{dir + "/large-backup.json"}
                                     << "%1/large-backup.json is larger than 1 MB" << 2;
    QTest::newRow("restore: a FIFO") << restore + QStringList{dir + "/fifo"}
                                     << "%1/fifo is not a regular file" << 2;
    QTest::newRow("bridge: configuration a device")
        << QStringList{"bridge", "--config", "/dev/zero"}
        << "the configuration file /dev/zero is a device, not a regular file" << 2;
    QTest::newRow("bridge: configuration a FIFO") << QStringList{"bridge", "--config", dir + "/fifo"}
                                                  << "the configuration file %1/fifo is a FIFO" << 2;
    QTest::newRow("bridge: configuration over 1 MB")
        << QStringList{"bridge", "--config", dir + "/large.conf"}
        << "the configuration file %1/large.conf is larger than 1 MB" << 2;
    QTest::newRow("bridge: configuration missing")
        << QStringList{"bridge", "--config", dir + "/missing.conf"}
        << "the configuration file %1/missing.conf does not exist" << 1;
    QTest::newRow("bridge: password file a device")
        << bridge + QStringList{"--mqtt-user", "u", "--mqtt-password-file", "/dev/zero"}
        << "the password file /dev/zero is a device" << 2;
    QTest::newRow("bridge: password file over 4 KB")
        << bridge + QStringList{"--mqtt-user", "u", "--mqtt-password-file", dir + "/large.password"}
        << "the password file %1/large.password is larger than 4 KB" << 2;
    QTest::newRow("bridge: password file a FIFO, from the configuration")
        << bridge + QStringList{"--config", dir + "/bridge.conf"} << "the password file %1/fifo is a FIFO"
        << 2;
    QTest::newRow("bridge: CA file a FIFO")
        << tlsBridge + QStringList{"--tls-ca", dir + "/fifo"} << "the CA file %1/fifo is a FIFO" << 2;
    QTest::newRow("bridge: client key a device")
        << tlsBridge + QStringList{"--tls-cert", dir + "/backup.json", "--tls-key", "/dev/zero"}
        << "the client key /dev/zero is a device" << 2;
}

void TestCliFilesAndSignals::refusedFiles()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, says);
    QFETCH(int, exitCode);
    QProcess process;
    process.setProcessEnvironment(environment());
    process.setChildProcessModifier([] { ::setsid(); });
    process.start(QStringLiteral(OHMTRAIL_CLI_PATH), arguments);
    QVERIFY(process.waitForStarted());
    if (!process.waitForFinished(kPromptlyMs)) {
        process.kill();
        process.waitForFinished();
        QFAIL("still running: the file was not refused at once");
    }
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    const QByteArray err = process.readAllStandardError();
    QVERIFY2(err.contains(says.replace(QLatin1String("%1"), m_dir.path()).toUtf8()), err.constData());
    QCOMPARE(process.exitCode(), exitCode);
    QCOMPARE(process.readAllStandardOutput(), QByteArray());
}

void TestCliFilesAndSignals::signalEndsAWait_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("waitsAt"); // on the terminal, or (a connect) on stderr
    QTest::addColumn<int>("signalNumber");

    const QStringList restore{"--simulate", "restore", "--device",         kBoard,
                              "--lang",     "en",      path("backup.json")};
    const QStringList reset{"--simulate", "command", "--device", kBoard, "--lang", "en", "reset"};
    const QStringList set{"--simulate", "set", "--device", kBoard, "--lang", "en", "6=57.6"};
    const QByteArray password("Administrator password: ");
    QTest::newRow("password, SIGTERM") << restore << password << SIGTERM;
    QTest::newRow("password, SIGINT") << set << password << SIGINT;
    QTest::newRow("password, SIGHUP") << restore << password << SIGHUP;
    QTest::newRow("confirmation, SIGTERM") << reset << QByteArray("[y/N] ") << SIGTERM;
    QTest::newRow("confirmation, SIGINT") << reset << QByteArray("[y/N] ") << SIGINT;
    // A board that refuses notifications: linking and then waiting for its answer would take 10 s on the
    // real clock. (An identifier no simulated board has fails at once, so it cannot hold a wait.)
    QTest::newRow("connect, SIGTERM")
        << QStringList{"--simulate", "--sim-fault", "notifications-refused", "--verbose", "status",
                       "--device",   kBoard}
        << QByteArray("[BLE] connecting") << SIGTERM;
}

// The wait gives up on the signal, the terminal echoes again, and the status is the shell's for the
// signal (128 + its number).
void TestCliFilesAndSignals::signalEndsAWait()
{
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, waitsAt);
    QFETCH(int, signalNumber);
    const bool atPrompt = !waitsAt.startsWith("[BLE]");
    PseudoTerminal terminal;
    QVERIFY(terminal.isValid());
    QProcess process;
    process.setProcessEnvironment(environment(atPrompt));
    process.setChildProcessModifier(terminal.becomeControllingTerminal());
    process.start(QStringLiteral(OHMTRAIL_CLI_PATH), arguments);
    QVERIFY(process.waitForStarted());
    if (atPrompt) {
        const QByteArray seen = terminal.readUntil(waitsAt, 30000);
        QVERIFY2(seen.contains(waitsAt), (seen + process.readAllStandardError()).constData());
    } else {
        QByteArray err;
        process.setReadChannel(QProcess::StandardError);
        while (!err.contains(waitsAt) && process.waitForReadyRead(30000))
            err += process.readAllStandardError();
        QVERIFY2(err.contains(waitsAt), err.constData());
    }

    ::kill(pid_t(process.processId()), signalNumber);
    if (!process.waitForFinished(kPromptlyMs)) {
        process.kill();
        process.waitForFinished();
        QFAIL("the signal did not end the wait");
    }
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 128 + signalNumber);
    QVERIFY(terminal.echoes());
    QCOMPARE(process.readAllStandardOutput(), QByteArray());
}

QTEST_GUILESS_MAIN(TestCliFilesAndSignals)
#include "tst_cli_files_and_signals.moc"
