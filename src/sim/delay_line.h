#pragma once

#include <QObject>
#include <chrono>
#include <deque>
#include <functional>

class Clock;
class ClockTimer;

// Hands deliveries on in the order they were pushed, each no earlier than its delay after its push:
// a link that may be slow but never reorders. Runs on the clock's timers.
class DelayLine : public QObject
{
public:
    explicit DelayLine(Clock &clock, QObject *parent = nullptr);

    void push(std::chrono::milliseconds delay, std::function<void()> deliver);
    void clear();

private:
    void deliverDue();
    void arm();

    struct Delivery
    {
        qint64 dueMs;
        std::function<void()> deliver;
    };

    Clock &m_clock;
    ClockTimer *m_timer;
    std::deque<Delivery> m_pending;
};
