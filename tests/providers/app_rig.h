#pragma once

#include "core/modbus/modbus_cmd.h"
#include "providers/app_state.h"
#include "sim/simulated_ble_central.h"
#include "sim/virtual_bms.h"
#include "sim/virtual_clock.h"
#include "support/log_capture.h"
#include "support/virtual_await.h"

#include <stdexcept>

// The application state over a simulated board on virtual time, with the logs captured and the
// request frames that reached the board counted.
struct AppRig
{
    static inline const QString kBoardId = QStringLiteral("C0:FF:EE:00:00:01");
    static inline const QString kBoardName = QStringLiteral("BMS-V16");

    explicit AppRig(StartupSeeds seeds = {}, SimulationOptions options = {})
        : central(clock, options), state(central, clock, std::move(seeds))
    {
        QObject::connect(&central.bms(), &VirtualBms::requestReceived,
                         [this](const QByteArray &frame) { requests << frame; });
    }

    // What start() runs in the cases below, beside the reconnection it always runs.
    static constexpr BackgroundWork kPolling{.autoConnect = false, .polling = true, .signalStrength = false};
    static constexpr BackgroundWork kAutomaticConnection{
        .autoConnect = true, .polling = false, .signalStrength = false};
    static constexpr BackgroundWork kSignalStrength{
        .autoConnect = false, .polling = false, .signalStrength = true};

    static StartupSeeds bound() { return StartupSeeds{BoundDevice{kBoardName, kBoardId}, std::nullopt}; }

    template <typename T>
    T await(QFuture<T> future, std::chrono::milliseconds limit = std::chrono::seconds(60))
    {
        return awaitOnClock(clock, std::move(future), std::chrono::milliseconds(50), limit);
    }

    bool connect() { return await(state.bleNotifierProvider().connectById(kBoardId, kBoardName)); }

    int requestsLike(const QByteArray &frame) const { return int(requests.count(frame)); }
    int statusReads() const { return requestsLike(buildReadBmsCmd()); }
    int parameterReads() const { return requestsLike(buildReadParamCmd()); }

    // Runs the clock on once the state is gone, so waits it left pending (the RSSI loop's, an automatic
    // connect's) end and free their coroutines before the clock itself goes away.
    struct DrainAfterState
    {
        VirtualClock &clock;
        ~DrainAfterState() { clock.advance(std::chrono::minutes(1)); }
    };

    LogCapture log{"ohmtrail."};
    QList<QByteArray> requests; // before the drain: frames still on their way reach the board during it
    VirtualClock clock;
    SimulatedBleCentral central;
    DrainAfterState drain{clock};
    AppState state;
};
