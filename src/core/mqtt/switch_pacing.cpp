/*
 * Holds at most one waiting command. It tries to send it when a command arrives, when a board
 * write ends or when the single-shot timer fires. Sending clears the waiting value and stamps the
 * time that spaces the next send.
 */
#include "switch_pacing.h"

#include "core/time/clock.h"

SwitchPacing::SwitchPacing(Clock &clock, std::function<bool()> writing, std::function<void(bool)> send,
                           QObject *parent)
    : QObject(parent), m_clock(clock), m_writing(std::move(writing)), m_send(std::move(send)),
      m_timer(clock.createTimer(this))
{
    m_timer->setSingleShot(true);
    connect(m_timer, &ClockTimer::timeout, this, &SwitchPacing::sendIfFree);
}

bool SwitchPacing::want(bool on)
{
    m_waiting = on;
    return sendIfFree();
}

void SwitchPacing::writeEnded()
{
    sendIfFree();
}

void SwitchPacing::forget()
{
    m_waiting.reset();
    m_timer->stop();
}

bool SwitchPacing::sendIfFree()
{
    if (!m_waiting || m_writing())
        return false; // writeEnded() looks again
    if (m_lastSentMs) {
        // Example: last sent at 5000 ms and now 5300 ms leaves 700 ms. A running timer is not
        // restarted, because a newer command waits for the same moment.
        const qint64 waitMs = *m_lastSentMs + kMinInterval.count() - m_clock.elapsedMs();
        if (waitMs > 0) {
            if (!m_timer->isActive())
                m_timer->start(std::chrono::milliseconds(waitMs));
            return false;
        }
    }
    const bool on = *m_waiting;
    m_waiting.reset();
    m_lastSentMs = m_clock.elapsedMs();
    m_send(on);
    return true;
}
