#include "clock.h"

#include <QPromise>

Clock::Clock() : m_pendingDelays(std::make_unique<QObject>()) {}

// Deleting the timers drops the last reference to their promises, which cancels the futures.
Clock::~Clock() = default;

QFuture<void> Clock::delay(std::chrono::milliseconds delay)
{
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    ClockTimer *timer = createTimer(m_pendingDelays.get());
    timer->setSingleShot(true);
    QObject::connect(timer, &ClockTimer::timeout, timer, [promise, timer]() {
        promise->finish();
        timer->deleteLater();
    });
    timer->start(delay);
    return promise->future();
}
