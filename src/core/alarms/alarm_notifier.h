#pragma once

#include "alarm_types.h"
#include "desktop_notifications.h"

#include <QHash>
#include <QObject>
#include <functional>

class AlarmLog;
struct S;

// Turns the alarm log's events into desktop notifications: one notification per episode, replaced by
// its "back to normal" when the episode ends. A new episode of the same cell or sensor takes the
// previous one's notification off the screen and shows a fresh one, so the desktop holds at most one
// notification per condition and still alerts again.
class AlarmNotifier : public QObject
{
    Q_OBJECT

public:
    // The name to show for a board identifier; empty when it is not known.
    using BoardName = std::function<QString(const QString &deviceId)>;
    // The texts of the language notifications are written in.
    using Texts = std::function<const S &()>;

    AlarmNotifier(AlarmLog &log, DesktopNotifications &notifications, BoardName boardName, Texts texts,
                  QObject *parent = nullptr);

    // What is shown for one event: the board in the title, the event's own text as the body; critical
    // for a raised protection or lost link.
    DesktopNotification notificationFor(const AlarmEvent &event) const;

private:
    void deliver(const AlarmEvent &event);

    DesktopNotifications &m_notifications;
    BoardName m_boardName;
    Texts m_texts;
    QHash<QString, AlarmState> m_shown; // by episode key, what its notification says now
};
