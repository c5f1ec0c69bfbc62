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
class ParameterReader : public QObject
{
    Q_OBJECT

public:
    ParameterReader(BleNotifier &link, SettingsNotifier &parameters, ValueCell<bool> &connected, Clock &clock,
                    QObject *parent = nullptr);

    // Ends when the holder has the block or an error (no link, no answer); a failed write fails the
    // future too, after the holder shows it.
    QFuture<void> read();
    // A read whose answer comes after this call: waits for a read in progress to end first.
    QFuture<void> readAfterCurrent();
    bool inProgress() const { return m_inProgress; }

signals:
    void inProgressChanged(bool inProgress);

private:
    void setInProgress(bool inProgress);

    QFuture<void> runRead();

    BleNotifier &m_link;
    SettingsNotifier &m_parameters;
    ValueCell<bool> &m_connected;
    Clock &m_clock;
    bool m_inProgress = false;
    QFuture<void> m_running;
};
