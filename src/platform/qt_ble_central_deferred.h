#pragma once

#include "core/ble/ble_central.h"

#include <QCoreApplication>
#include <QFuture>
#include <QPromise>
#include <exception>
#include <functional>
#include <memory>
#include <type_traits>

// A promise that is settled in a later turn of the event loop, whatever turn decides the outcome: a
// future handed out by the central never finishes inside the call that made it. The outcome is fixed at
// once (isSettled), so a late second answer is ignored. Copies share one promise; when the last copy
// goes unsettled the future is cancelled.
template <typename T> class Deferred
{
public:
    Deferred() : m_state(std::make_shared<State>()) { m_state->promise.start(); }

    QFuture<T> future() const { return m_state->promise.future(); }
    bool isSettled() const { return m_state->settled; }

    template <typename U>
    requires(!std::is_void_v<T>) void resolve(U &&value)
    {
        if (settle())
            post([state = m_state, value = T(std::forward<U>(value))]() mutable {
                state->promise.addResult(std::move(value));
                state->promise.finish();
            });
    }

    void resolve() requires std::is_void_v<T>
    {
        if (settle())
            post([state = m_state] { state->promise.finish(); });
    }

    void fail(const QString &message)
    {
        if (settle())
            post([state = m_state, error = std::make_exception_ptr(BleError(message))] {
                state->promise.setException(error);
                state->promise.finish();
            });
    }

private:
    struct State
    {
        QPromise<T> promise;
        bool settled = false;
    };

    bool settle()
    {
        if (m_state->settled)
            return false;
        m_state->settled = true;
        return true;
    }

    static void post(std::function<void()> action)
    {
        QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(action), Qt::QueuedConnection);
    }

    std::shared_ptr<State> m_state;
};

template <typename T = void> QFuture<T> failLater(const QString &message)
{
    Deferred<T> deferred;
    deferred.fail(message);
    return deferred.future();
}

inline QFuture<void> succeedLater()
{
    Deferred<void> deferred;
    deferred.resolve();
    return deferred.future();
}
