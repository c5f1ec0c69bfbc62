#pragma once

#include <QFuture>
#include <QObject>

class BleNotifier;
class Clock;
class SettingsNotifier;
class StateRegistry;
template <typename T> class ValueCell;

// Reads the parameter block: the read request goes out up to three times, 2 s apart, until the
// parameter holder has taken an answer; a read ends as soon as it has. One read at a time; a second read()
// while one runs does nothing.
//
// A read nobody asked for (readUnasked(), e.g. for the alarm limits) leaves what the holder shows alone
// unless a block arrives: no loading state, no timeout or link error. A read() asked for while such a
// read runs joins it: the holder shows loading from then on, the attempts start over, and a failure
// shows as for any asked read.
class ParameterReader : public QObject
{
    Q_OBJECT

public:
    ParameterReader(BleNotifier &link, SettingsNotifier &parameters, ValueCell<bool> &connected, Clock &clock,
                    QObject *parent = nullptr);

    // Ends when the holder has the block or an error (no link, no answer); a failed write fails the
    // future too, after the holder shows it.
    QFuture<void> read();
    // The same read, unseen unless it brings the block; does nothing while a read runs.
    QFuture<void> readUnasked();
    // A read whose answer comes after this call: waits for a read in progress to end first.
    QFuture<void> readAfterCurrent();
    bool inProgress() const { return m_inProgress; }

signals:
    void inProgressChanged(bool inProgress);

private:
    void setInProgress(bool inProgress);

    QFuture<void> runRead();
    void showOutcome(const QString &error);

    BleNotifier &m_link;
    SettingsNotifier &m_parameters;
    ValueCell<bool> &m_connected;
    Clock &m_clock;
    bool m_inProgress = false;
    bool m_asked = false;
    bool m_attemptsStartOver = false;
    quint64 m_blocksTaken = 0;
    quint64 m_blocksBefore = 0; // m_blocksTaken when the read began or was joined
    QFuture<void> m_running;
};
