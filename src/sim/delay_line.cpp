/*
 * Queues deliveries with due times on the clock's elapsed time and fires them from one single-shot
 * timer, always armed for the front entry. Since no due time falls below the previous one's, the
 * queue stays sorted and delivery order is push order.
 */
#include "delay_line.h"

#include "core/time/clock.h"

#include <algorithm>

DelayLine::DelayLine(Clock &clock, QObject *parent)
    : QObject(parent), m_clock(clock), m_timer(clock.createTimer(this))
{
    m_timer->setSingleShot(true);
    connect(m_timer, &ClockTimer::timeout, this, &DelayLine::deliverDue);
}

void DelayLine::push(std::chrono::milliseconds delay, std::function<void()> deliver)
{
    qint64 due = m_clock.elapsedMs() + std::max<qint64>(0, delay.count());
    // Raising the due time to the last entry's keeps the deque sorted: 500 ms pushed after a
    // pending 2000 ms still waits until that one is due.
    if (!m_pending.empty())
        due = std::max(due, m_pending.back().dueMs);
    m_pending.push_back({due, std::move(deliver)});
    // Only an empty queue needs arming here; otherwise the timer already waits for an earlier
    // front, and deliverDue rearms after it.
    if (m_pending.size() == 1)
        arm();
}

void DelayLine::clear()
{
    m_pending.clear();
    m_timer->stop();
}

void DelayLine::deliverDue()
{
    while (!m_pending.empty() && m_pending.front().dueMs <= m_clock.elapsedMs()) {
        const std::function<void()> deliver = std::move(m_pending.front().deliver);
        m_pending.pop_front();
        deliver();
    }
    arm();
}

void DelayLine::arm()
{
    if (m_pending.empty())
        return;
    m_timer->start(
        std::chrono::milliseconds(std::max<qint64>(0, m_pending.front().dueMs - m_clock.elapsedMs())));
}
