#include "auto_reconnect.h"

#include "app_state.h"
#include "core/async/async.h"
#include "core/log/debug_log.h"
#include "core/time/clock.h"

#include <QPointer>

using namespace std::chrono_literals;

namespace {

constexpr std::chrono::seconds kQuickDelays[] = {2s, 4s, 8s};
constexpr auto kPersistentDelay = 8s;

} // namespace

AutoReconnect::AutoReconnect(AppState &state) : m_state(state)
{
    m_state.connectionStateProvider().listen(
        this, [this](const AsyncValue<bool> &previous, const AsyncValue<bool> &next) {
            const bool was = previous.valueOrNone().value_or(false);
            const bool is = next.valueOrNone().value_or(false);
            if (was && !is)
                onLinkDown();
        });
}

void AutoReconnect::onLinkDown()
{
    // How the connection flag learns of a link lost without a BleNotifier operation.
    m_state._connectedProvider().set(false);
    if (m_state.userScanActiveProvider().value() || m_state.manualDisconnectProvider().value())
        return;
    const std::optional<BoundDevice> bound = m_state.boundDeviceProvider().value();
    if (!bound)
        return;
    if (!m_state.bleAdapterOnProvider().value().valueOrNone().value_or(false))
        return;
    bleLog(QStringLiteral("[BLE] unexpected disconnect, starting auto-reconnect"));
    m_state.reportUnawaited(reconnect(bound->id, bound->name));
}

// Whether the link is still for this reconnection to bring back: nobody linked, connected, disconnected,
// scanned or unbound the board since `operationsAsked` was noted.
bool AutoReconnect::stillWanted(const QString &id, quint64 operationsAsked) const
{
    const std::optional<BoundDevice> bound = m_state.boundDeviceProvider().value();
    return !m_state.isConnectedProvider().value() && !m_state.userScanActiveProvider().value() &&
           !m_state.manualDisconnectProvider().value() && bound && bound->id == id &&
           m_state.bleNotifierProvider().operationsAsked() == operationsAsked;
}

// Three quick attempts, then one every 8 s for as long as the board is wanted back: a board out of reach
// for minutes is linked again once it is back, without the user.
QFuture<void> AutoReconnect::reconnect(QString id, QString name)
{
    // Tells the progress while this is the latest reconnection; ends it with the coroutine.
    struct Progress
    {
        QPointer<AutoReconnect> owner;
        quint64 number = ++owner->m_reconnections;
        void tell(std::optional<QDateTime> nextAttempt)
        {
            if (owner && number == owner->m_reconnections)
                owner->m_state.linkRecoveryProvider().set(LinkRecovery{true, nextAttempt});
        }
        ~Progress()
        {
            if (owner && number == owner->m_reconnections)
                owner->m_state.linkRecoveryProvider().set(LinkRecovery{});
        }
    } progress{this};
    BleNotifier &link = m_state.bleNotifierProvider();
    quint64 operationsAsked = link.operationsAsked();
    for (int attempt = 0;; ++attempt) {
        const bool quick = attempt < int(std::size(kQuickDelays));
        if (!quick && attempt == int(std::size(kQuickDelays)))
            bleLog(QStringLiteral("[BLE] reconnect failed after 3 attempts; trying every %1 s")
                       .arg(kPersistentDelay.count()));
        const std::chrono::seconds delay = quick ? kQuickDelays[attempt] : kPersistentDelay;
        progress.tell(m_state.clock().now().addSecs(delay.count()));
        co_await m_state.clock().delay(delay);
        if (!stillWanted(id, operationsAsked))
            co_return;
        if (!m_state.bleAdapterOnProvider().value().valueOrNone().value_or(false)) {
            bleLog(QStringLiteral("[BLE] reconnect aborted: adapter off"));
            co_return;
        }
        bleLog(QStringLiteral("[BLE] reconnect attempt, delay=%1s").arg(delay.count()));
        progress.tell(std::nullopt);
        QFuture<bool> connecting = link.connectById(id, name);
        operationsAsked = link.operationsAsked();
        QString failure;
        try {
            if (co_await connecting) {
                bleLog(QStringLiteral("[BLE] reconnect success"));
                co_return;
            }
        } catch (const std::exception &e) {
            failure = QString::fromUtf8(e.what());
        }
        if (!failure.isEmpty())
            bleLog(QStringLiteral("[BLE] reconnect error: ") + failure);
    }
}
