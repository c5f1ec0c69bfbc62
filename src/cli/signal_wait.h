#pragma once

#include "core/time/clock.h"

#include <QFuture>
#include <QObject>
#include <QPromise>
#include <memory>

// True when `signal` of `sender` comes before `timeout` has passed on `clock`, false when the time runs
// out first. Whichever comes first settles it; the other is ignored from then on.
template <typename Sender, typename Signal>
QFuture<bool> waitForSignal(Sender *sender, Signal signal, Clock &clock, std::chrono::milliseconds timeout)
{
    struct State
    {
        QPromise<bool> promise;
        bool settled = false;
    };
    auto state = std::make_shared<State>();
    state->promise.start();
    auto *scope = new QObject(); // holds the connection and the timer until settled
    ClockTimer *timer = clock.createTimer(scope);
    timer->setSingleShot(true);
    const auto settle = [state, scope](bool fired) {
        if (state->settled)
            return;
        state->settled = true;
        state->promise.addResult(fired);
        state->promise.finish();
        scope->deleteLater();
    };
    QObject::connect(sender, signal, scope, [settle] { settle(true); });
    QObject::connect(timer, &ClockTimer::timeout, scope, [settle] { settle(false); });
    timer->start(timeout);
    return state->promise.future();
}
