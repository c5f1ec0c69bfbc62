/*
 * Simulated time that moves only when advance() is called. Timers join and leave the clock's list
 * through schedule() and unschedule(), and each is stamped with a sequence number. advance() keeps
 * picking the earliest due timer, moves time to its deadline, reschedules or drops it, emits its
 * timeout and then delivers posted events with settle(). Timer and clock point at each other: a
 * destroyed timer unschedules itself, and the destroyed clock clears the back pointer of every
 * timer still listed.
 */
#include "virtual_clock.h"

#include <QCoreApplication>
#include <algorithm>

class VirtualClockTimer : public ClockTimer
{
public:
    VirtualClockTimer(VirtualClock *clock, QObject *parent) : ClockTimer(parent), m_clock(clock) {}
    ~VirtualClockTimer() override
    {
        if (m_clock)
            m_clock->unschedule(this);
    }

    void start(std::chrono::milliseconds interval) override
    {
        if (!m_clock)
            return;
        m_interval = std::max<qint64>(0, interval.count());
        // Unscheduling first means a restart replaces the old deadline instead of listing the
        // timer twice; the re-add also gives it a fresh order, after timers already due at the
        // same moment.
        m_clock->unschedule(this);
        m_deadline = m_clock->m_nowMs + m_interval;
        m_clock->schedule(this);
    }
    void stop() override
    {
        if (m_clock)
            m_clock->unschedule(this);
    }
    bool isActive() const override { return m_active; }
    void setSingleShot(bool singleShot) override { m_singleShot = singleShot; }

    VirtualClock *m_clock;
    qint64 m_interval = 0;
    qint64 m_deadline = 0;
    // Tie-breaker for equal deadlines: the clock's sequence counter when last scheduled, so timers
    // due together fire in the order they were scheduled.
    quint64 m_order = 0;
    bool m_singleShot = false;
    bool m_active = false;
};

VirtualClock::VirtualClock(QDateTime start) : m_start(std::move(start)) {}

VirtualClock::~VirtualClock()
{
    for (VirtualClockTimer *timer : std::as_const(m_timers)) {
        timer->m_active = false;
        timer->m_clock = nullptr;
    }
}

QDateTime VirtualClock::now() const
{
    return m_start.addMSecs(m_nowMs);
}

qint64 VirtualClock::elapsedMs() const
{
    return m_nowMs;
}

ClockTimer *VirtualClock::createTimer(QObject *parent)
{
    return new VirtualClockTimer(this, parent);
}

void VirtualClock::schedule(VirtualClockTimer *timer)
{
    timer->m_active = true;
    timer->m_order = m_sequence++;
    m_timers.append(timer);
}

void VirtualClock::unschedule(VirtualClockTimer *timer)
{
    timer->m_active = false;
    m_timers.removeOne(timer);
}

int VirtualClock::activeTimerCount() const
{
    return int(m_timers.size());
}

std::optional<qint64> VirtualClock::msUntilNextTimer() const
{
    if (m_timers.isEmpty())
        return std::nullopt;
    // Linear scan; a zero-interval timer just started is due at the current time and gives 0.
    qint64 earliest = m_timers.first()->m_deadline;
    for (const VirtualClockTimer *timer : m_timers)
        earliest = std::min(earliest, timer->m_deadline);
    return std::max<qint64>(0, earliest - m_nowMs);
}

namespace {

// Counts events delivered in the main thread, so settle() knows when a pass delivered nothing.
class DeliveryCounter : public QObject
{
public:
    bool eventFilter(QObject *, QEvent *) override
    {
        ++delivered;
        return false;
    }
    quint64 delivered = 0;
};

} // namespace

void VirtualClock::settle()
{
    auto *app = QCoreApplication::instance();
    if (!app)
        return;
    DeliveryCounter counter;
    app->installEventFilter(&counter);
    // A resumed coroutine posts its next step; keep delivering until a pass finds nothing to deliver.
    for (int pass = 0; pass < 100000; ++pass) {
        const quint64 before = counter.delivered;
        QCoreApplication::sendPostedEvents();
        // The plain call leaves deferred deletions undelivered, so deleteLater() requests are sent
        // separately.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        if (counter.delivered == before)
            break;
    }
    app->removeEventFilter(&counter);
}

void VirtualClock::advance(std::chrono::milliseconds by)
{
    const qint64 target = m_nowMs + by.count();
    settle();
    for (;;) {
        auto next = std::min_element(m_timers.cbegin(), m_timers.cend(), [](auto *a, auto *b) {
            return a->m_deadline != b->m_deadline ? a->m_deadline < b->m_deadline : a->m_order < b->m_order;
        });
        if (next == m_timers.cend() || (*next)->m_deadline > target)
            break;
        VirtualClockTimer *timer = *next;
        m_nowMs = timer->m_deadline;
        unschedule(timer);
        if (!timer->m_singleShot) {
            // Repeating timers are rescheduled before the emit, so a stop() or start() inside the
            // handler acts on the new schedule; a zero interval still advances at least 1 ms (due
            // at 500 repeats at 501), so the loop cannot spin at one instant.
            timer->m_deadline = m_nowMs + std::max<qint64>(1, timer->m_interval);
            schedule(timer);
        }
        emit timer->timeout();
        // Queued reactions to this timeout run before the next timer is chosen, so timers they
        // start or stop count.
        settle();
    }
    m_nowMs = target;
    settle();
}
