#pragma once

// Coroutines over QFuture, all on the one event loop.
//
// A function returning QFuture<T> may be written as a coroutine: it runs until its first co_await,
// `co_return value` fulfils the future, and an exception that escapes it fails the future with that
// exception. `co_await future` gives the result or rethrows the failure (a cancelled future throws
// OperationCancelled); it always resumes in a later turn of the event loop, never inside the code that
// finished the awaited future.
//
// When the coroutine is a member function of a QObject and that object is destroyed while the coroutine
// waits, the coroutine is not resumed: its frame is destroyed instead and its own future is cancelled.
// Lambdas are not used as coroutines here: their captures die with the closure, before the frame.

#include <QFuture>
#include <QFutureWatcher>
#include <QObject>
#include <QPointer>
#include <QPromise>
#include <coroutine>
#include <exception>
#include <stdexcept>
#include <type_traits>
#include <utility>

class OperationCancelled : public std::runtime_error
{
public:
    OperationCancelled() : std::runtime_error("operation cancelled") {}
};

namespace async_detail {

class PromiseBase
{
public:
    PromiseBase() = default;
    // Member coroutines of a QObject remember the object, so they never resume into a dead `this`.
    template <typename Self, typename... Args>
    requires std::is_base_of_v<QObject, std::remove_cvref_t<Self>>
    explicit PromiseBase(Self &self, Args &&...) : m_owner(&self), m_hasOwner(true) {}
    template <typename Self, typename... Args>
    requires std::is_base_of_v<QObject, std::remove_cvref_t<Self>>
    explicit PromiseBase(Self *self, Args &&...) : m_owner(self), m_hasOwner(true) {}
    template <typename... Args> explicit PromiseBase(Args &&...) {}

    bool ownerGone() const { return m_hasOwner && m_owner.isNull(); }

private:
    QPointer<QObject> m_owner;
    bool m_hasOwner = false;
};

template <typename T> class Promise : public PromiseBase
{
public:
    using PromiseBase::PromiseBase;

    QFuture<T> get_return_object()
    {
        m_promise.start();
        return m_promise.future();
    }
    std::suspend_never initial_suspend() noexcept { return {}; }
    std::suspend_never final_suspend() noexcept { return {}; }
    void unhandled_exception()
    {
        m_promise.setException(std::current_exception());
        m_promise.finish();
    }

    template <typename U> void return_value(U &&value)
    {
        m_promise.addResult(std::forward<U>(value));
        m_promise.finish();
    }

private:
    QPromise<T> m_promise;
};

template <> class Promise<void> : public PromiseBase
{
public:
    using PromiseBase::PromiseBase;

    QFuture<void> get_return_object()
    {
        m_promise.start();
        return m_promise.future();
    }
    std::suspend_never initial_suspend() noexcept { return {}; }
    std::suspend_never final_suspend() noexcept { return {}; }
    void unhandled_exception()
    {
        m_promise.setException(std::current_exception());
        m_promise.finish();
    }
    void return_void() { m_promise.finish(); }

private:
    QPromise<void> m_promise;
};

template <typename T> class FutureAwaiter
{
public:
    explicit FutureAwaiter(QFuture<T> future) : m_future(std::move(future)) {}

    // Even a finished future resumes through the event loop, so the order of events never depends on
    // whether a result happened to be ready.
    bool await_ready() const noexcept { return false; }

    template <typename P> void await_suspend(std::coroutine_handle<P> handle)
    {
        auto *watcher = new QFutureWatcher<T>();
        QObject::connect(watcher, &QFutureWatcherBase::finished, watcher, [watcher, handle]() {
            watcher->deleteLater();
            if constexpr (std::is_base_of_v<PromiseBase, P>) {
                if (handle.promise().ownerGone()) {
                    handle.destroy();
                    return;
                }
            }
            handle.resume();
        });
        watcher->setFuture(m_future);
    }

    T await_resume()
    {
        if (m_future.isCanceled() && m_future.resultCount() == 0) {
            m_future.waitForFinished(); // rethrows a stored exception, if any
            throw OperationCancelled();
        }
        if constexpr (std::is_void_v<T>)
            m_future.waitForFinished(); // rethrows a failure
        else
            return m_future.result();
    }

private:
    QFuture<T> m_future;
};

} // namespace async_detail

template <typename T> auto operator co_await(QFuture<T> future)
{
    return async_detail::FutureAwaiter<T>(std::move(future));
}

template <typename T, typename... Args> struct std::coroutine_traits<QFuture<T>, Args...>
{
    using promise_type = async_detail::Promise<T>;
};

// A future that is already fulfilled (QtFuture::makeReadyFuture lacks a void form on every version).
inline QFuture<void> readyFuture()
{
    QPromise<void> promise;
    promise.start();
    promise.finish();
    return promise.future();
}

template <typename T> QFuture<T> readyFuture(T value)
{
    QPromise<T> promise;
    promise.start();
    promise.addResult(std::move(value));
    promise.finish();
    return promise.future();
}

template <typename T = void> QFuture<T> failedFuture(std::exception_ptr error)
{
    QPromise<T> promise;
    promise.start();
    promise.setException(std::move(error));
    promise.finish();
    return promise.future();
}
