#pragma once

#include <QFuture>
#include <QObject>

class AppState;
class ClockTimer;

// Reads the link's signal strength into rssiProvider every 3 s and as soon as a link comes up (0 while no
// link is up). Every reading is an event of the cell, also one equal to the last: its time is the age
// of the reading.
class SignalStrength : public QObject
{
    Q_OBJECT

public:
    explicit SignalStrength(AppState &state);

    // Runs until this object goes; called once.
    void start();

private:
    QFuture<void> read();

    AppState &m_state;
    ClockTimer *m_timer;
    bool m_reading = false;
};
