#pragma once

#include <QDateTime>
#include <QFuture>
#include <QObject>
#include <chrono>
#include <memory>

// A timer made by a Clock. Single-shot or repeating; stop() and destruction cancel it.
class ClockTimer : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    virtual void start(std::chrono::milliseconds interval) = 0;
    virtual void stop() = 0;
    virtual bool isActive() const = 0;
    virtual void setSingleShot(bool singleShot) = 0;

signals:
    void timeout();
};

// Source of time for everything that waits: the real clock in the application, a virtual one in tests
// and the simulation, which moves only when told to.
class Clock
{
public:
    Clock();
    // Waits still pending end as cancelled: their coroutines resume (or, with their owner gone, are
    // freed) at the next delivery of posted events instead of waiting for a clock that is gone.
    virtual ~Clock();

    // Wall-clock time, for time stamps shown to the user.
    virtual QDateTime now() const = 0;
    // Monotonic milliseconds since an arbitrary start.
    virtual qint64 elapsedMs() const = 0;

    // A stopped, repeating timer owned by `parent`.
    virtual ClockTimer *createTimer(QObject *parent) = 0;

    // Fulfilled after `delay`; for coroutines: co_await clock.delay(1s).
    QFuture<void> delay(std::chrono::milliseconds delay);

private:
    std::unique_ptr<QObject> m_pendingDelays; // parent of the timers behind delay()
};
