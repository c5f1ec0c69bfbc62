/*
 * Gives wall time from QDateTime, monotonic time from a QElapsedTimer started with the clock, and
 * timers that pass a precise QTimer's timeout on as the ClockTimer's own signal.
 */
#include "system_clock.h"

#include <QTimer>

namespace {

class SystemClockTimer : public ClockTimer
{
public:
    explicit SystemClockTimer(QObject *parent) : ClockTimer(parent)
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        connect(&m_timer, &QTimer::timeout, this, &ClockTimer::timeout);
    }

    void start(std::chrono::milliseconds interval) override { m_timer.start(interval); }
    void stop() override { m_timer.stop(); }
    bool isActive() const override { return m_timer.isActive(); }
    void setSingleShot(bool singleShot) override { m_timer.setSingleShot(singleShot); }

private:
    QTimer m_timer;
};

} // namespace

SystemClock::SystemClock()
{
    // Started here, so elapsedMs() counts milliseconds from the moment this clock was made.
    m_elapsed.start();
}

QDateTime SystemClock::now() const
{
    return QDateTime::currentDateTime();
}

qint64 SystemClock::elapsedMs() const
{
    return m_elapsed.elapsed();
}

ClockTimer *SystemClock::createTimer(QObject *parent)
{
    return new SystemClockTimer(parent);
}
