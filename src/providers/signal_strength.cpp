/*
 * Samples link signal strength into rssiProvider on a timer and whenever the link comes up. An
 * m_reading flag stops samples from overlapping.
 */
#include "signal_strength.h"

#include "app_state.h"
#include "core/async/async.h"
#include "core/ble/ble_config.h"
#include "core/time/clock.h"

#include <QPointer>

SignalStrength::SignalStrength(AppState &state) : m_state(state), m_timer(state.clock().createTimer(this))
{
    connect(m_timer, &ClockTimer::timeout, this, [this] { m_state.reportUnawaited(read()); });
}

void SignalStrength::start()
{
    m_state.isConnectedProvider().listen(this, [this](bool, bool up) {
        if (up)
            m_state.reportUnawaited(read());
    });
    m_timer->start(BleConfig::rssiPeriod);
    m_state.reportUnawaited(read());
}

QFuture<void> SignalStrength::read()
{
    // A tick or link-up that arrives while a read awaits the radio is dropped.
    if (m_reading)
        co_return;
    m_reading = true;
    QPointer<SignalStrength> self(this);
    int rssi = 0;
    if (m_state.isConnectedProvider().value())
        rssi = co_await m_state.bleManagerProvider().readRssi();
    // The object may be destroyed while readRssi() is pending; then none of its members are
    // touched.
    if (!self)
        co_return;
    m_reading = false;
    // push() rather than set(): an equal reading is still an event, and its time marks the
    // reading's age.
    m_state.rssiProvider().push(AsyncValue<int>::value(rssi));
}
