#pragma once

#include "async_value.h"
#include "state_cell.h"

#include <QFuture>
#include <QObject>
#include <functional>
#include <memory>
#include <vector>

// The application-wide registry of state cells: creates cells on first use, keeps them for its own
// life, defers writes made during a computation, and runs disposal actions when it ends.
class StateRegistry : public QObject
{
    Q_OBJECT

public:
    explicit StateRegistry(QObject *parent = nullptr);
    ~StateRegistry() override;

    // Runs `computation` as a cell computation: writes inside it are applied after it, also when it
    // throws (the exception then goes on to the caller).
    void compute(const std::function<void()> &computation);
    bool isComputing() const { return m_computeDepth > 0; }
    // Runs `step` after the current computation, or now when none runs.
    void afterComputation(std::function<void()> step);

    void onDispose(std::function<void()> action);

    // A failure nobody awaits: reported to the uncaught-error handler (stderr unless replaced).
    void reportUnawaited(QFuture<void> future);
    void setUncaughtErrorHandler(std::function<void(const QString &)> handler);
    void reportUncaught(const QString &error);

protected:
    // Runs the disposal actions now, newest first (subclasses call it before their cells go away).
    void runDisposals();

private:
    void runDeferred();
    QFuture<void> watchForFailure(QFuture<void> future);

    int m_computeDepth = 0;
    std::vector<std::function<void()>> m_deferred;
    std::vector<std::function<void()>> m_disposals;
    std::function<void(const QString &)> m_uncaughtHandler;
};

template <typename T> void ValueCell<T>::set(T value)
{
    if (m_registry.isComputing()) {
        m_registry.afterComputation([self = QPointer<CellBase>(this), value = std::move(value)]() mutable {
            if (self)
                static_cast<ValueCell<T> *>(self.data())->apply(std::move(value), false);
        });
        return;
    }
    apply(std::move(value), false);
}

template <typename T> void ValueCell<T>::push(T value)
{
    if (m_registry.isComputing()) {
        m_registry.afterComputation([self = QPointer<CellBase>(this), value = std::move(value)]() mutable {
            if (self)
                static_cast<ValueCell<T> *>(self.data())->apply(std::move(value), true);
        });
        return;
    }
    apply(std::move(value), true);
}

template <typename T> void ValueCell<T>::apply(T value, bool always)
{
    if (!always && value == m_value)
        return;
    T previous = std::exchange(m_value, std::move(value));
    // Listeners may add listeners; iterate over a snapshot.
    const auto listeners = m_listeners;
    for (const auto &[context, listener] : listeners) {
        if (context)
            listener(previous, m_value);
    }
    emit changed();
}
