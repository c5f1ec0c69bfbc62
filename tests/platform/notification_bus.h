#pragma once

#include <QDBusConnection>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <QVariantList>
#include <memory>

// A private D-Bus session bus with a real notification service on it (python3-dbusmock's
// notification_daemon template, from Debian's package), which records every call it gets. Both
// processes end with this object, or with the test process if it dies.
class NotificationBus
{
public:
    // One call the service received, in order: its method name and arguments.
    struct Call
    {
        QString method;
        QVariantList arguments;
    };

    NotificationBus();
    ~NotificationBus();

    NotificationBus(const NotificationBus &) = delete;
    NotificationBus &operator=(const NotificationBus &) = delete;

    // Starts dbus-daemon; `connection()` is then usable.
    bool startBus(QString *error);
    // Starts the notification service and waits until it owns org.freedesktop.Notifications.
    bool startService(QString *error);

    QString address() const { return m_address; }
    // A connection of this process to the private bus.
    QDBusConnection connection() const;

    // Every call the service received so far, oldest first.
    QList<Call> calls() const;

private:
    QTemporaryDir m_directory;
    std::unique_ptr<QProcess> m_bus;
    std::unique_ptr<QProcess> m_service;
    QString m_address;
    QString m_connectionName;
};
