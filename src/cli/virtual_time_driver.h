#pragma once

#include <QObject>
#include <QTimer>

class VirtualClock;

// Moves a virtual clock on whenever the event loop has nothing else to do, so that a simulated run
// takes no real time. Each idle moment advances the clock by one small step; VirtualClock::advance
// fires every timer due within it at its own deadline and delivers what that posts, so the step only
// decides how often the loop (signals, output) gets a look in.
class VirtualTimeDriver : public QObject
{
public:
    explicit VirtualTimeDriver(VirtualClock &clock);

private:
    VirtualClock &m_clock;
    QTimer m_idle;
};
