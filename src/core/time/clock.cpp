#include "clock.h"

#include <QPromise>

QFuture<void> Clock::delay(std::chrono::milliseconds delay)
{
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    ClockTimer *timer = createTimer(nullptr);
    timer->setSingleShot(true);
    QObject::connect(timer, &ClockTimer::timeout, timer, [promise, timer]() {
        promise->finish();
        timer->deleteLater();
    });
    timer->start(delay);
    return promise->future();
}
