#include "signal_strength.h"

#include "app_state.h"
#include "core/async/async.h"
#include "core/ble/ble_config.h"
#include "core/time/clock.h"

SignalStrength::SignalStrength(AppState &state) : m_state(state) {}

void SignalStrength::start()
{
    m_state.reportUnawaited(run());
}

QFuture<void> SignalStrength::run()
{
    for (;;) {
        int rssi = 0;
        if (m_state.isConnectedProvider().value())
            rssi = co_await m_state.bleManagerProvider().readRssi();
        m_state.rssiProvider().set(AsyncValue<int>::value(rssi));
        co_await m_state.clock().delay(BleConfig::rssiPeriod);
    }
}
