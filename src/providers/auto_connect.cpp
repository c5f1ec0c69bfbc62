/*
 * Connects the bound board automatically when the Bluetooth adapter is seen on. recompute runs in
 * the state's computation at construction and on each adapter change, and defers attempt until
 * that computation is done. The attempted flag is set by attempt and cleared whenever the adapter
 * reads off, which limits this to one attempt per adapter-on period.
 */
#include "auto_connect.h"

#include "app_state.h"
#include "core/async/async.h"
#include "core/log/debug_log.h"
#include "core/log/printable_text.h"
#include "core/time/clock.h"

using namespace std::chrono_literals;

AutoConnect::AutoConnect(AppState &state) : m_state(state)
{
    m_state.compute([this] { recompute(); });
    connect(&m_state.bleAdapterOnProvider(), &CellBase::changed, this,
            [this] { m_state.compute([this] { recompute(); }); });
}

void AutoConnect::recompute()
{
    // A loading or failed adapter state counts as off.
    const bool adapterOn = m_state.bleAdapterOnProvider().value().valueOrNone().value_or(false);
    if (!adapterOn) {
        // An adapter that goes off and on again allows a new automatic connect.
        m_state.afterComputation([this] { m_state._autoConnectAttemptedProvider().set(false); });
        return;
    }
    if (m_state._autoConnectAttemptedProvider().value())
        return;
    const std::optional<BoundDevice> bound = m_state.boundDeviceProvider().value();
    if (!bound)
        return;
    if (m_state.userScanActiveProvider().value())
        return;
    if (m_state.isConnectedProvider().value())
        return;
    bleLog(QStringLiteral("[BLE] adapter on, auto-connect to: ") + printableText(bound->name));
    // Captured by value, so the attempt keeps the board it was started for, and stillWanted
    // compares that board with the binding after each wait.
    m_state.afterComputation([this, device = *bound] { attempt(device); });
}

// Unbind is offered during both waits, so the binding is checked again after each, as the reconnection
// does: a board unbound (or replaced by another) meanwhile is not linked.
bool AutoConnect::stillWanted(const BoundDevice &device) const
{
    const std::optional<BoundDevice> bound = m_state.boundDeviceProvider().value();
    return bound && bound->id == device.id && !m_state.userScanActiveProvider().value() &&
           !m_state.isConnectedProvider().value();
}

QFuture<void> AutoConnect::attempt(BoundDevice device)
{
    // Set before the first wait, so a recompute during the delays returns early instead of
    // starting a second attempt.
    m_state._autoConnectAttemptedProvider().set(true);
    co_await m_state.clock().delay(1s);
    if (!stillWanted(device))
        co_return;
    QString failure;
    try {
        const bool connected = co_await m_state.bleNotifierProvider().connectById(device.id, device.name);
        // A false answer is retried once after 2 s unless the user started a scan; an exception
        // skips the retry and is only logged below.
        if (!connected && !m_state.userScanActiveProvider().value()) {
            co_await m_state.clock().delay(2s);
            if (stillWanted(device))
                co_await m_state.bleNotifierProvider().connectById(device.id, device.name);
        }
        co_return;
    } catch (const std::exception &e) {
        failure = QString::fromUtf8(e.what());
    }
    bleLog(QStringLiteral("[BLE] auto-connect failed: ") + failure);
}
