#pragma once

#include <QObject>
#include <QTimer>

class VirtualClock;

// Moves a virtual clock on whenever the event loop has nothing else to do, so that a simulated run
// takes no real time. Each idle moment advances the clock to the next timer's deadline (at most a
// second); VirtualClock::advance fires it and delivers what that posts, and the loop (signals, output)
// gets a look in between any two deadlines.
class VirtualTimeDriver : public QObject
{
public:
    explicit VirtualTimeDriver(VirtualClock &clock);

private:
    VirtualClock &m_clock;
    QTimer m_idle;
};
