#pragma once

#include "core/alarms/alarm_engine.h"

#include <QByteArray>
#include <QObject>

class AlarmLog;
class AppState;
class ClockTimer;
class HistoryRecorder;

// Runs the alarm engine on the linked board: every status answer, the parameter block it reads after each
// connect (and any later block the link carries), the link going up and down, the settings page pausing
// the status reads, and the engine's deadlines on the state's clock. Events go into the AlarmLog, stamped
// with the clock's time, and into the history when a recorder is given. Episodes nobody can see the end
// of (another board's, once it is linked; a lost link the user let go) leave the log's active list
// without a "cleared" event.
class AlarmMonitor : public QObject
{
    Q_OBJECT

public:
    AlarmMonitor(AppState &state, AlarmLog &log, AlarmSettings settings, QObject *parent = nullptr);

    // Raised and cleared events are also kept in the history (while the recorder records).
    void setHistoryRecorder(HistoryRecorder *recorder) { m_recorder = recorder; }

    // Starts listening; a link that is already up counts from now. Called once.
    void start();

    const AlarmEngine &engine() const { return m_engine; }

private:
    void onFrame(const QByteArray &frame);
    void onLinkChanged(bool up);
    void onDeadline();
    void closeLinkLost();
    void deliver(const QList<AlarmEvent> &events);
    void armDeadline();
    qint64 elapsedMs() const;

    AppState &m_state;
    AlarmLog &m_log;
    AlarmEngine m_engine;
    HistoryRecorder *m_recorder = nullptr;
    ClockTimer *m_deadline;
    bool m_started = false;
};
