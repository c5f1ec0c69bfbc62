#pragma once

#include <QEventLoop>
#include <QFuture>
#include <QFutureWatcher>
#include <QObject>
#include <QTimer>
#include <chrono>

// Runs the event loop until the future finishes or `timeout` passes; true when it finished. Wakes as
// soon as the future is done (no polling), so it also serves for timing.
template <typename T> bool waitForFuture(const QFuture<T> &future, std::chrono::milliseconds timeout)
{
    if (future.isFinished())
        return true;
    QEventLoop loop;
    QFutureWatcher<T> watcher;
    QObject::connect(&watcher, &QFutureWatcherBase::finished, &loop, &QEventLoop::quit);
    QTimer::singleShot(timeout, Qt::PreciseTimer, &loop, &QEventLoop::quit);
    watcher.setFuture(future);
    loop.exec();
    return future.isFinished();
}

// The failure text of a finished future, or an empty text when it succeeded.
template <typename T> QString futureError(const QFuture<T> &future)
{
    try {
        QFuture<T>(future).waitForFinished();
    } catch (const std::exception &error) {
        return QString::fromUtf8(error.what());
    }
    return {};
}
