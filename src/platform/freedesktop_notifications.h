#pragma once

#include "core/alarms/desktop_notifications.h"

#include <QDBusConnection>
#include <QHash>
#include <QObject>
#include <optional>

// Desktop notifications through the freedesktop notification service (org.freedesktop.Notifications)
// on the session bus. A key's notification is replaced through Notify's replaces_id with the id the
// service gave it. Every call is asynchronous; what is shown under a key while its Notify is still
// unanswered waits for that id, so it replaces instead of adding a second notification. Without a bus
// or a service, the first failure is logged once and everything else is dropped quietly.
class FreedesktopNotifications : public QObject, public DesktopNotifications
{
    Q_OBJECT

public:
    // On the session bus, connected when the first notification is shown (a run without alarms never
    // touches D-Bus).
    explicit FreedesktopNotifications(QObject *parent = nullptr);
    // On the given connection.
    explicit FreedesktopNotifications(QDBusConnection bus, QObject *parent = nullptr);

    void show(const QString &key, const DesktopNotification &notification) override;
    void close(const QString &key) override;

private:
    // One key's notification: the service's id once known, and what waits for the unanswered Notify.
    struct Shown
    {
        quint32 id = 0;
        bool answerPending = false;
        bool closeWhenAnswered = false;
        std::optional<DesktopNotification> nextWhenAnswered;
    };

    void notify(const QString &key, const DesktopNotification &notification);
    void answered(const QString &key, std::optional<quint32> id);
    void closeById(quint32 id);
    void reportUnavailable(const QString &reason);
    QDBusConnection &bus();

    std::optional<QDBusConnection> m_bus;
    QHash<QString, Shown> m_shown;
    bool m_reported = false;
};
