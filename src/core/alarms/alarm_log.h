#pragma once

#include "alarm_types.h"

#include <QList>
#include <QObject>

// The alarms of this run: those active now (raised and not cleared yet) and every event since the start. The
// engine's events go in through add(); the window's banner and list, the desktop notifications and the
// history read them from here.
class AlarmLog : public QObject
{
    Q_OBJECT

public:
    explicit AlarmLog(QObject *parent = nullptr) : QObject(parent) {}

    void add(const AlarmEvent &event);
    // Takes episodes off the active list without a "cleared" event, for when nobody can tell that they
    // are over: the board is no longer watched, or the user let the link go. Their events stay in recent().
    void close(const QString &episodeKey);
    void closeDevice(const QString &device);

    // The raised event of each episode still going, oldest first.
    const QList<AlarmEvent> &active() const { return m_active; }
    // Every event since the log was made, newest first.
    const QList<AlarmEvent> &recent() const { return m_recent; }

signals:
    void added(const AlarmEvent &event);
    // An episode left the active list by close() or closeDevice(); `raised` is its raised event.
    void closed(const AlarmEvent &raised);

private:
    template <typename Match> void closeWhere(Match match);

    QList<AlarmEvent> m_active;
    QList<AlarmEvent> m_recent;
};
