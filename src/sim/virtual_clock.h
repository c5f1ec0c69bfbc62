#pragma once

#include "core/time/clock.h"

#include <QList>
#include <QPointer>
#include <optional>

class VirtualClockTimer;

// Time that moves only in advance(): due timers fire in deadline order and the event loop's posted
// events are delivered after each one, so whole sequences of waits run in milliseconds.
class VirtualClock : public Clock
{
public:
    explicit VirtualClock(QDateTime start = QDateTime(QDate(2026, 1, 1), QTime(12, 0), Qt::UTC));
    ~VirtualClock() override;

    QDateTime now() const override;
    qint64 elapsedMs() const override;
    ClockTimer *createTimer(QObject *parent) override;

    // Moves time forward by `by`, firing every timer that falls due on the way.
    void advance(std::chrono::milliseconds by);
    // Delivers posted events (queued signals, resumed coroutines) without moving time.
    static void settle();
    int activeTimerCount() const;
    // Time left until the earliest running timer is due (0 when one is due now); nullopt without one.
    std::optional<qint64> msUntilNextTimer() const;

private:
    friend class VirtualClockTimer;
    void schedule(VirtualClockTimer *timer);
    void unschedule(VirtualClockTimer *timer);

    QDateTime m_start;
    qint64 m_nowMs = 0;
    quint64 m_sequence = 0;
    QList<VirtualClockTimer *> m_timers;
};
