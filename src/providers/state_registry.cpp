/*
 * Keeps the registry's deferred writes and disposal actions, and reports failures of futures
 * nobody awaits. compute() counts nesting depth; set() and push() on cells defer through
 * afterComputation() while the depth is above zero, and the queue runs once the outermost
 * computation ends, even after a throw.
 */
#include "state_registry.h"

#include "core/async/async.h"

#include <cstdio>

StateRegistry::StateRegistry(QObject *parent) : QObject(parent) {}

StateRegistry::~StateRegistry()
{
    runDisposals();
}

void StateRegistry::runDisposals()
{
    // The list is taken out first, so a second call, such as the destructor after a subclass
    // already ran it, runs nothing twice.
    auto disposals = std::exchange(m_disposals, {});
    for (auto it = disposals.rbegin(); it != disposals.rend(); ++it)
        (*it)();
}

void StateRegistry::compute(const std::function<void()> &computation)
{
    // Depth allows nesting: with computations nested two deep, writes from both wait until the
    // outer one returns.
    ++m_computeDepth;
    try {
        computation();
    } catch (...) {
        // The writes made before the throw still happen; held back, they would wait for a computation
        // that never ends and every later write would queue behind them.
        --m_computeDepth;
        if (m_computeDepth == 0)
            runDeferred();
        throw;
    }
    --m_computeDepth;
    if (m_computeDepth == 0)
        runDeferred();
}

void StateRegistry::runDeferred()
{
    // Deferred steps may write again; those run now too, in order.
    while (!m_deferred.empty()) {
        // The queue is swapped out before running, so steps queued while it runs go to a fresh
        // list, and the loop picks them up in order.
        auto steps = std::exchange(m_deferred, {});
        for (auto &step : steps)
            step();
    }
}

void StateRegistry::afterComputation(std::function<void()> step)
{
    if (m_computeDepth > 0)
        m_deferred.push_back(std::move(step));
    else
        step();
}

void StateRegistry::onDispose(std::function<void()> action)
{
    m_disposals.push_back(std::move(action));
}

void StateRegistry::setUncaughtErrorHandler(std::function<void(const QString &)> handler)
{
    m_uncaughtHandler = std::move(handler);
}

void StateRegistry::reportUncaught(const QString &error)
{
    // Without a handler the message goes to stderr, so no failure passes silently.
    if (m_uncaughtHandler)
        m_uncaughtHandler(error);
    else
        std::fprintf(stderr, "Ohmtrail: unhandled error: %s\n", qPrintable(error));
}

void StateRegistry::reportUnawaited(QFuture<void> future)
{
    watchForFailure(std::move(future));
}

QFuture<void> StateRegistry::watchForFailure(QFuture<void> future)
{
    QString failure;
    try {
        co_await future;
        co_return;
    } catch (const OperationCancelled &) {
        co_return;
    } catch (const std::exception &e) {
        failure = QString::fromUtf8(e.what());
    }
    reportUncaught(failure);
}
