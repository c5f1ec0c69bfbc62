/*
 * Listens to the log's added signal and shows each event as a desktop notification keyed by its
 * episode key. A cleared event therefore uses the same key as its raised one. m_shown records, per
 * key, whether the notification on screen is the raised or the cleared text. deliver uses this to
 * take an old "back to normal" off the screen before a new episode of the same key is shown.
 */
#include "alarm_notifier.h"

#include "alarm_log.h"
#include "core/l10n/strings.h"

AlarmNotifier::AlarmNotifier(AlarmLog &log, DesktopNotifications &notifications, BoardName boardName,
                             Texts texts, QObject *parent)
    : QObject(parent), m_notifications(notifications), m_boardName(std::move(boardName)),
      m_texts(std::move(texts))
{
    connect(&log, &AlarmLog::added, this, &AlarmNotifier::deliver);
}

DesktopNotification AlarmNotifier::notificationFor(const AlarmEvent &event) const
{
    const S &s = m_texts();
    // The name falls back to the board identifier, and to the unknown-device text when the
    // identifier is empty too.
    QString board = m_boardName ? m_boardName(event.device) : QString();
    if (board.isEmpty())
        board = event.device.isEmpty() ? s.unknownDevice : event.device;
    const bool raised = event.state == AlarmState::Raised;
    return DesktopNotification{
        .title = (raised ? s.alarmNotificationTitle : s.alarmBackToNormalTitle).arg(board),
        .body = event.text,
        .urgency = raised && alarmKindIsCritical(event.kind) ? DesktopNotification::Urgency::Critical
                                                             : DesktopNotification::Urgency::Normal,
    };
}

void AlarmNotifier::deliver(const AlarmEvent &event)
{
    const QString key = event.episodeKey();
    const auto shown = m_shown.constFind(key);
    if (event.state == AlarmState::Raised && shown != m_shown.cend() && *shown == AlarmState::Cleared)
        m_notifications.close(key); // the last episode's "back to normal" is out of date
    m_notifications.show(key, notificationFor(event));
    m_shown.insert(key, event.state);
}
