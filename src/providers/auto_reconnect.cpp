#include "auto_reconnect.h"

#include "app_state.h"
#include "core/async/async.h"
#include "core/log/debug_log.h"
#include "core/time/clock.h"

using namespace std::chrono_literals;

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

QFuture<void> AutoReconnect::reconnect(QString id, QString name)
{
    static constexpr std::chrono::seconds kDelays[] = {2s, 4s, 8s};
    for (const auto delay : kDelays) {
        co_await m_state.clock().delay(delay);
        // A user disconnect while waiting (after connecting by hand in between) is not undone.
        if (m_state.isConnectedProvider().value() || m_state.userScanActiveProvider().value() ||
            m_state.manualDisconnectProvider().value())
            co_return;
        if (!m_state.bleAdapterOnProvider().value().valueOrNone().value_or(false)) {
            bleLog(QStringLiteral("[BLE] reconnect aborted: adapter off"));
            co_return;
        }
        bleLog(QStringLiteral("[BLE] reconnect attempt, delay=%1s").arg(delay.count()));
        QString failure;
        try {
            if (co_await m_state.bleNotifierProvider().connectById(id, name)) {
                bleLog(QStringLiteral("[BLE] reconnect success"));
                co_return;
            }
        } catch (const std::exception &e) {
            failure = QString::fromUtf8(e.what());
        }
        if (!failure.isEmpty())
            bleLog(QStringLiteral("[BLE] reconnect error: ") + failure);
    }
    bleLog(QStringLiteral("[BLE] reconnect failed after 3 attempts"));
}
