/*
 * Sends and closes desktop notifications through the session bus's notification service, keeping
 * one Shown entry per key. show() and close() act at once unless a Notify answer is still pending
 * for that key. In that case they park the request in the entry, and answered() later closes or
 * re-notifies with the id the service returned. An entry is erased once nothing is shown or
 * waiting under its key.
 */
#include "freedesktop_notifications.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QLoggingCategory>

namespace {

Q_LOGGING_CATEGORY(lcNotifications, "ohmtrail.notifications")

const QString kNotificationsService = QStringLiteral("org.freedesktop.Notifications");
const QString kNotificationsPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kNotificationsInterface = QStringLiteral("org.freedesktop.Notifications");
const QString kDesktopAppId = QStringLiteral("io.github.ohmtrail.Ohmtrail");

// Urgency hint bytes from the notification specification: 0 low, 1 normal, 2 critical. The return
// after the switch covers a value outside the enumeration.
uchar urgencyByte(DesktopNotification::Urgency urgency)
{
    switch (urgency) {
    case DesktopNotification::Urgency::Low:
        return 0;
    case DesktopNotification::Urgency::Normal:
        return 1;
    case DesktopNotification::Urgency::Critical:
        return 2;
    }
    return 1;
}

} // namespace

FreedesktopNotifications::FreedesktopNotifications(QObject *parent) : QObject(parent) {}

FreedesktopNotifications::FreedesktopNotifications(QDBusConnection bus, QObject *parent)
    : QObject(parent), m_bus(std::move(bus))
{}

QDBusConnection &FreedesktopNotifications::bus()
{
    // Connects lazily, so nothing touches the bus before the first notification.
    if (!m_bus)
        m_bus = QDBusConnection::sessionBus();
    return *m_bus;
}

void FreedesktopNotifications::show(const QString &key, const DesktopNotification &notification)
{
    Shown &shown = m_shown[key];
    // Only the latest waiting notification is kept: a third show before the answer replaces the
    // second.
    if (shown.answerPending) {
        shown.nextWhenAnswered = notification;
        return;
    }
    notify(key, notification);
}

void FreedesktopNotifications::close(const QString &key)
{
    const auto it = m_shown.find(key);
    if (it == m_shown.end())
        return;
    // Marks the close for when the id is known, and drops any queued replacement so it does not
    // appear afterwards.
    if (it->answerPending) {
        it->closeWhenAnswered = true;
        it->nextWhenAnswered.reset();
        return;
    }
    closeById(it->id);
    m_shown.erase(it);
}

void FreedesktopNotifications::notify(const QString &key, const DesktopNotification &notification)
{
    if (!bus().isConnected()) {
        reportUnavailable(QStringLiteral("no session bus: %1").arg(bus().lastError().message()));
        return;
    }
    Shown &shown = m_shown[key];
    const QVariantMap hints{
        {QStringLiteral("urgency"), QVariant::fromValue(urgencyByte(notification.urgency))},
        {QStringLiteral("desktop-entry"), kDesktopAppId},
    };
    QDBusMessage call = QDBusMessage::createMethodCall(kNotificationsService, kNotificationsPath,
                                                       kNotificationsInterface, QStringLiteral("Notify"));
    // Arguments in Notify's order: app name, replaces_id (0 for a new notification), icon,
    // summary, body, no actions, hints, and -1 so the server picks the timeout.
    call << QStringLiteral("Ohmtrail") << shown.id << kDesktopAppId << notification.title << notification.body
         << QStringList() << hints << qint32(-1);
    shown.answerPending = true;
    auto *watcher = new QDBusPendingCallWatcher(bus().asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, key](QDBusPendingCallWatcher *call) {
        call->deleteLater();
        const QDBusPendingReply<quint32> reply = *call;
        if (reply.isError()) {
            reportUnavailable(reply.error().message());
            // A failed call still clears the pending state, so parked work proceeds; the previous
            // id is kept.
            answered(key, std::nullopt);
        } else {
            answered(key, reply.value());
        }
    });
}

void FreedesktopNotifications::answered(const QString &key, std::optional<quint32> id)
{
    const auto it = m_shown.find(key);
    if (it == m_shown.end())
        return;
    it->answerPending = false;
    if (id)
        it->id = *id;
    // A close requested while waiting uses the id now known. Resetting the id to 0 makes the next
    // notify create a new notification.
    if (it->closeWhenAnswered) {
        closeById(it->id);
        it->id = 0;
        it->closeWhenAnswered = false;
    }
    if (it->nextWhenAnswered) {
        const DesktopNotification next = *std::exchange(it->nextWhenAnswered, std::nullopt);
        notify(key, next);
    } else if (it->id == 0) {
        m_shown.erase(it);
    }
}

void FreedesktopNotifications::closeById(quint32 id)
{
    // The service never gives id 0, so that id has nothing to close.
    if (id == 0 || !bus().isConnected())
        return;
    QDBusMessage call =
        QDBusMessage::createMethodCall(kNotificationsService, kNotificationsPath, kNotificationsInterface,
                                       QStringLiteral("CloseNotification"));
    call << id;
    bus().asyncCall(call); // nothing to do with its answer
}

void FreedesktopNotifications::reportUnavailable(const QString &reason)
{
    // Only the first failure is logged; later ones return here.
    if (std::exchange(m_reported, true))
        return;
    qCWarning(lcNotifications).noquote()
        << QStringLiteral("[Notifications] Desktop notifications are unavailable (%1); alarms still show "
                          "in the window.")
               .arg(reason);
}
