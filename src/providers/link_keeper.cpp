/*
 * Relinks the bound board on a timer. start() records the link holder's count of asked operations
 * and starts the timer. Each look() compares that count with the current one, so a connect asked
 * by anyone else since the last look makes this round wait. It also waits while a link is up or
 * loading, with no bound board, after a manual disconnect or with the adapter off.
 */
#include "link_keeper.h"

#include "app_state.h"
#include "core/async/async.h"
#include "core/time/clock.h"

using namespace std::chrono_literals;

namespace {

constexpr auto kLookEvery = 8s;

} // namespace

LinkKeeper::LinkKeeper(AppState &state, QObject *parent)
    : QObject(parent), m_state(state), m_timer(state.clock().createTimer(this))
{
    connect(m_timer, &ClockTimer::timeout, this, &LinkKeeper::look);
}

void LinkKeeper::start()
{
    m_operationsSeen = m_state.bleNotifierProvider().operationsAsked();
    m_timer->start(kLookEvery);
}

void LinkKeeper::look()
{
    BleNotifier &link = m_state.bleNotifierProvider();
    const quint64 operations = link.operationsAsked();
    // Stores the current count while testing it. Any change means another connect was asked since
    // the last look.
    const bool someoneTried = std::exchange(m_operationsSeen, operations) != operations;
    if (someoneTried || m_state.isConnectedProvider().value() || link.isLoading())
        return;
    const std::optional<BoundDevice> bound = m_state.boundDeviceProvider().value();
    if (!bound || m_state.manualDisconnectProvider().value() ||
        !m_state.bleAdapterOnProvider().value().valueOrNone().value_or(false))
        return;
    m_state.reportUnawaited(relink(bound->id, bound->name));
}

QFuture<void> LinkKeeper::relink(QString id, QString name)
{
    QFuture<bool> linking = m_state.bleNotifierProvider().connectById(id, name);
    // Read after connectById, so the keeper's own attempt does not count as someone else's at the
    // next look.
    m_operationsSeen = m_state.bleNotifierProvider().operationsAsked();
    try {
        co_await linking;
    } catch (const std::exception &) {
        // The link's own log tells; the next look tries again.
    }
}
