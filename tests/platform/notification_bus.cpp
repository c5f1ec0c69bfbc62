/*
 * Runs a private D-Bus session daemon and a dbusmock notification daemon as child processes for
 * tests, then reads back the method calls the mock recorded. startBus must succeed before
 * startService. The service is given the address the daemon printed, and the wait for its name
 * uses the named connection that startBus opened. Both children are killed if their parent exits.
 * The destructor stops the service, drops the connection, then stops the daemon.
 */
#include "notification_bus.h"

#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDeadlineTimer>
#include <QFile>
#include <QThread>
#include <csignal>
#include <sys/prctl.h>

namespace {

constexpr int kStartTimeoutMs = 10000;

// %1 becomes the temporary directory, so the daemon listens on a unix socket there; the policy
// lets any client own any name and eavesdrop.
const char kBusConfig[] = R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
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

const QString kNotifications = QStringLiteral("org.freedesktop.Notifications");

std::unique_ptr<QProcess> childProcess()
{
    auto process = std::make_unique<QProcess>();
    // Runs in the child before exec, so the child gets SIGKILL when its parent dies and a crashed
    // test leaves no daemon behind.
    process->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
    // Only stderr is forwarded; stdout stays readable because startBus reads the bus address from
    // it.
    process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    return process;
}

// Tries SIGTERM first and waits up to 2 s, then kills and waits another 2 s; a null pointer is a
// no-op, and the pointer is reset either way.
void stop(std::unique_ptr<QProcess> &process)
{
    if (!process)
        return;
    if (process->state() != QProcess::NotRunning) {
        process->terminate();
        if (!process->waitForFinished(2000)) {
            process->kill();
            process->waitForFinished(2000);
        }
    }
    process.reset();
}

} // namespace

NotificationBus::NotificationBus() = default;

// The service is a client of the bus, so it and the connection go before the daemon.
NotificationBus::~NotificationBus()
{
    stop(m_service);
    if (!m_connectionName.isEmpty())
        QDBusConnection::disconnectFromBus(m_connectionName);
    stop(m_bus);
}

bool NotificationBus::startBus(QString *error)
{
    const QString configPath = m_directory.filePath(QStringLiteral("session.conf"));
    QFile config(configPath);
    // Fails if the temporary directory could not be created or the config cannot be opened or
    // written.
    if (!m_directory.isValid() || !config.open(QIODevice::WriteOnly) ||
        config.write(QString::fromLatin1(kBusConfig).arg(m_directory.path()).toUtf8()) < 0) {
        *error = QStringLiteral("cannot write %1").arg(configPath);
        return false;
    }
    config.close();
    m_bus = childProcess();
    m_bus->start(QStringLiteral("dbus-daemon"),
                 {QStringLiteral("--config-file=") + configPath, QStringLiteral("--nofork"),
                  QStringLiteral("--nopidfile"), QStringLiteral("--print-address")});
    if (!m_bus->waitForStarted(kStartTimeoutMs)) {
        *error = QStringLiteral("cannot start dbus-daemon: %1").arg(m_bus->errorString());
        return false;
    }
    const QDeadlineTimer deadline(kStartTimeoutMs);
    // Waits for one complete line, 10 s in total, giving up early if the daemon exits; each wait
    // uses only the time left.
    while (!m_bus->canReadLine() && !deadline.hasExpired() && m_bus->state() == QProcess::Running)
        m_bus->waitForReadyRead(int(deadline.remainingTime()));
    // With --print-address the first stdout line is the address; it is empty on timeout or early
    // exit.
    m_address = QString::fromUtf8(m_bus->readLine()).trimmed();
    if (m_address.isEmpty()) {
        *error = QStringLiteral("dbus-daemon printed no address");
        return false;
    }
    m_connectionName = QStringLiteral("ohmtrail-notification-bus");
    // A named private connection keeps the test off the user's session bus; connection() finds it
    // by this name.
    if (!QDBusConnection::connectToBus(m_address, m_connectionName).isConnected()) {
        *error = QStringLiteral("cannot connect to the private bus");
        return false;
    }
    return true;
}

bool NotificationBus::startService(QString *error)
{
    m_service = childProcess();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Points the mock at the private bus instead of the inherited session bus.
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_address);
    m_service->setProcessEnvironment(environment);
    // Debian's interpreter, where python3-dbusmock is installed (a python3 earlier on PATH may lack it).
    m_service->start(QStringLiteral("/usr/bin/python3"),
                     {QStringLiteral("-m"), QStringLiteral("dbusmock"), QStringLiteral("--template"),
                      QStringLiteral("notification_daemon")});
    if (!m_service->waitForStarted(kStartTimeoutMs)) {
        *error = QStringLiteral("cannot start python3 -m dbusmock: %1").arg(m_service->errorString());
        return false;
    }
    QDBusConnectionInterface *bus = connection().interface();
    const QDeadlineTimer deadline(kStartTimeoutMs);
    // Polls every 10 ms until the name is owned, the child exits, or 10 s pass.
    while (!deadline.hasExpired()) {
        if (bus->isServiceRegistered(kNotifications))
            return true;
        if (m_service->state() != QProcess::Running) {
            *error =
                QStringLiteral("python3 -m dbusmock exited with code %1 (is python3-dbusmock installed?)")
                    .arg(m_service->exitCode());
            return false;
        }
        QThread::msleep(10);
    }
    *error = QStringLiteral("%1 did not appear on the private bus").arg(kNotifications);
    return false;
}

QDBusConnection NotificationBus::connection() const
{
    return QDBusConnection(m_connectionName);
}

QList<NotificationBus::Call> NotificationBus::calls() const
{
    const QDBusMessage request = QDBusMessage::createMethodCall(
        kNotifications, QStringLiteral("/org/freedesktop/Notifications"),
        QStringLiteral("org.freedesktop.DBus.Mock"), QStringLiteral("GetCalls"));
    // Blocks for up to 5 s; an error reply or a reply without arguments gives an empty list.
    const QDBusMessage reply = connection().call(request, QDBus::Block, 5000);
    QList<Call> calls;
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return calls;
    // a(tsav): time, method, arguments.
    const auto log = reply.arguments().constFirst().value<QDBusArgument>();
    log.beginArray();
    while (!log.atEnd()) {
        // The timestamp is read to advance the stream but is not kept.
        quint64 time = 0;
        Call call;
        log.beginStructure();
        log >> time >> call.method >> call.arguments;
        log.endStructure();
        calls << call;
    }
    log.endArray();
    return calls;
}
