/*
 * Runs a private dbus-daemon and a fake bluetoothd as child processes and lets a test drive the
 * fake over D-Bus. startBus writes a bus config into a temporary directory, starts the daemon,
 * reads the address it prints, exports that address as DBUS_SYSTEM_BUS_ADDRESS and opens a named
 * control connection. startBluez or ensureBluez then launch the fake with the same address and
 * poll the control connection until org.bluez is owned. control and reset send method calls to the
 * fake through that name. Both children get SIGKILL when this process dies, and stop() ends each
 * one with SIGTERM, then SIGKILL, waiting up to two seconds for each.
 */
#include "fake_bluez_environment.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDeadlineTimer>
#include <QFile>
#include <QThread>
#include <chrono>
#include <csignal>
#include <sys/prctl.h>

namespace {

using namespace std::chrono_literals;

// Bounds every wait for a child to start, for the address line and for org.bluez to appear or
// vanish.
constexpr auto startTimeout = 5s;
constexpr auto stopTimeout = 2s;

// The %1 is replaced by the temporary directory, so the daemon listens on a socket there; the open
// policy lets the fake own org.bluez and lets the test connection call it.
const char busConfig[] = R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <listen>unix:dir=%1</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/>
    <allow own="*"/>
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
  </policy>
</busconfig>
)";

// The children must not outlive a test that crashes or is killed by its timeout.
std::unique_ptr<QProcess> childProcess()
{
    auto process = std::make_unique<QProcess>();
    // Runs in the child before exec, so the kernel kills the daemon or fake if this test process
    // dies without reaching the destructor.
    process->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
    return process;
}

// A null pointer is a no-op; otherwise the pointer is reset in every case, so a child that ignores
// SIGTERM is killed and the QProcess is released.
void stop(std::unique_ptr<QProcess> &process)
{
    if (!process)
        return;
    if (process->state() != QProcess::NotRunning) {
        process->terminate();
        // Converts the two-second bound to 2000 milliseconds, the int that QProcess expects.
        if (!process->waitForFinished(int(std::chrono::milliseconds(stopTimeout).count()))) {
            process->kill();
            process->waitForFinished(int(std::chrono::milliseconds(stopTimeout).count()));
        }
    }
    process.reset();
}

} // namespace

FakeBluezEnvironment::FakeBluezEnvironment(QString bluetoothdPath)
    : m_bluetoothdPath(std::move(bluetoothdPath))
{}

// The fake goes first because stopBluez waits on the control connection for org.bluez to vanish;
// the connection and then the bus are closed after it.
FakeBluezEnvironment::~FakeBluezEnvironment()
{
    stopBluez();
    if (!m_connectionName.isEmpty())
        QDBusConnection::disconnectFromBus(m_connectionName);
    stop(m_bus);
}

// error must not be null, since every failure writes it; each failure returns false and leaves
// later steps undone.
bool FakeBluezEnvironment::startBus(QString *error)
{
    if (!m_directory.isValid()) {
        *error = QStringLiteral("cannot create a temporary directory");
        return false;
    }
    const QString configPath = m_directory.filePath(QStringLiteral("bus.conf"));
    QFile config(configPath);
    if (!config.open(QIODevice::WriteOnly) ||
        config.write(QString::fromLatin1(busConfig).arg(m_directory.path()).toUtf8()) < 0) {
        *error = QStringLiteral("cannot write %1").arg(configPath);
        return false;
    }
    config.close();

    m_bus = childProcess();
    m_bus->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // --nofork keeps the daemon itself as the child, so stop() signals the real daemon, and
    // --print-address writes the address as one line on stdout, which stays readable while stderr
    // is forwarded.
    m_bus->start(QStringLiteral("dbus-daemon"),
                 {QStringLiteral("--config-file=") + configPath, QStringLiteral("--nofork"),
                  QStringLiteral("--nopidfile"), QStringLiteral("--print-address")});
    if (!m_bus->waitForStarted(int(std::chrono::milliseconds(startTimeout).count()))) {
        *error = QStringLiteral("cannot start dbus-daemon: %1").arg(m_bus->errorString());
        return false;
    }
    const QDeadlineTimer deadline(startTimeout);
    // Stops on a complete line, on the deadline or when the daemon exits; in the last two cases
    // readLine gives at most a partial or empty line and the check below reports it.
    while (!m_bus->canReadLine() && !deadline.hasExpired() && m_bus->state() == QProcess::Running)
        m_bus->waitForReadyRead(int(deadline.remainingTime()));
    m_busAddress = QString::fromUtf8(m_bus->readLine()).trimmed();
    if (m_busAddress.isEmpty()) {
        *error = QStringLiteral("dbus-daemon printed no address");
        return false;
    }
    qputenv("DBUS_SYSTEM_BUS_ADDRESS", m_busAddress.toUtf8());

    m_connectionName = QStringLiteral("ohmtrail-fake-bluez-control");
    const QDBusConnection connection = QDBusConnection::connectToBus(m_busAddress, m_connectionName);
    if (!connection.isConnected()) {
        *error =
            QStringLiteral("cannot connect to the private bus: %1").arg(connection.lastError().message());
        return false;
    }
    return true;
}

// Any earlier fake is stopped first, so the owner check below cannot be satisfied by the old
// process's org.bluez.
bool FakeBluezEnvironment::startBluez(const QStringList &arguments, QString *error)
{
    stopBluez();
    m_bluez = childProcess();
    m_bluez->setProcessChannelMode(QProcess::ForwardedChannels);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"), m_busAddress);
    m_bluez->setProcessEnvironment(environment);
    // Recorded before the start, so a failed start still leaves bluezRunning() false and the next
    // ensureBluez starts again.
    m_bluezArguments = arguments;
    m_bluez->start(m_bluetoothdPath, arguments);
    if (!m_bluez->waitForStarted(int(std::chrono::milliseconds(startTimeout).count()))) {
        *error = QStringLiteral("cannot start %1: %2").arg(m_bluetoothdPath, m_bluez->errorString());
        return false;
    }
    return waitForBluezOwner(error);
}

// The arguments must match element by element and in order; anything else, or a fake that has
// exited, restarts it.
bool FakeBluezEnvironment::ensureBluez(const QStringList &arguments, QString *error)
{
    if (bluezRunning() && m_bluezArguments == arguments)
        return true;
    return startBluez(arguments, error);
}

// Polls the control connection every 5 ms for at most five seconds, and gives up early with the
// exit code once the fake is no longer running; requires that startBus succeeded and m_bluez is
// set.
bool FakeBluezEnvironment::waitForBluezOwner(QString *error)
{
    QDBusConnectionInterface *bus = QDBusConnection(m_connectionName).interface();
    const QDeadlineTimer deadline(startTimeout);
    while (!deadline.hasExpired()) {
        if (bus->isServiceRegistered(QStringLiteral("org.bluez")))
            return true;
        if (m_bluez->state() != QProcess::Running) {
            *error = QStringLiteral("the fake bluetoothd exited with code %1").arg(m_bluez->exitCode());
            return false;
        }
        QThread::msleep(5);
    }
    *error = QStringLiteral("org.bluez did not appear on the private bus");
    return false;
}

// Does nothing when no fake was started; the wait below ends silently at the deadline if the name
// stays.
void FakeBluezEnvironment::stopBluez()
{
    if (!m_bluez)
        return;
    stop(m_bluez);
    // The bus drops the name once it notices the closed socket; wait for that, so that the next
    // owner check sees it gone.
    QDBusConnectionInterface *bus = QDBusConnection(m_connectionName).interface();
    const QDeadlineTimer deadline(startTimeout);
    while (bus->isServiceRegistered(QStringLiteral("org.bluez")) && !deadline.hasExpired())
        QThread::msleep(5);
}

bool FakeBluezEnvironment::bluezRunning() const
{
    return m_bluez && m_bluez->state() == QProcess::Running;
}

// Blocks for at most 5000 ms; a timeout or a missing org.bluez also comes back as an error
// message, so it returns false then too.
bool FakeBluezEnvironment::control(const QString &member, const QVariantList &arguments, QString *error)
{
    QDBusMessage call =
        QDBusMessage::createMethodCall(QStringLiteral("org.bluez"), QStringLiteral("/control"),
                                       QStringLiteral("org.ohmtrail.FakeBluez.Control"), member);
    call.setArguments(arguments);
    const QDBusMessage answer = QDBusConnection(m_connectionName).call(call, QDBus::Block, 5000);
    if (answer.type() == QDBusMessage::ErrorMessage) {
        if (error)
            *error = answer.errorMessage();
        return false;
    }
    return true;
}

bool FakeBluezEnvironment::reset(QString *error)
{
    if (!control(QStringLiteral("Reset"), {}, error))
        return false;
    // The fake sends its signals before this answer; once it is here, so are they.
    const QDBusMessage ping =
        QDBusMessage::createMethodCall(QStringLiteral("org.bluez"), QStringLiteral("/"),
                                       QStringLiteral("org.freedesktop.DBus.Peer"), QStringLiteral("Ping"));
    // Uses the system bus connection, not the control one, because messages from the fake arrive
    // in order only per connection and that is the connection the caller's Bluetooth objects
    // listen on.
    const QDBusMessage answer = QDBusConnection::systemBus().call(ping, QDBus::Block, 5000);
    if (answer.type() == QDBusMessage::ErrorMessage) {
        if (error)
            *error = answer.errorMessage();
        return false;
    }
    return true;
}
