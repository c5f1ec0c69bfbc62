#pragma once

#include "alarm_types.h"

#include <QList>
#include <QObject>

// The alarms of this run: those active now (raised and not cleared yet) and the recent events. The
// engine's events go in through add(); the window's banner and list, the desktop notifications and the
// history read them from here.
class AlarmLog : public QObject
{
    Q_OBJECT

public:
    static constexpr qsizetype kRecentKept = 200;

    explicit AlarmLog(QObject *parent = nullptr) : QObject(parent) {}

    void add(const AlarmEvent &event);

    // The raised event of each episode still going, oldest first.
    const QList<AlarmEvent> &active() const { return m_active; }
    // Every event, newest first, at most kRecentKept.
    const QList<AlarmEvent> &recent() const { return m_recent; }

signals:
    void added(const AlarmEvent &event);

private:
    QList<AlarmEvent> m_active;
    QList<AlarmEvent> m_recent;
};
