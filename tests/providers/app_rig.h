#pragma once

#include "core/modbus/modbus_cmd.h"
#include "providers/app_state.h"
#include "sim/simulated_ble_central.h"
#include "sim/virtual_bms.h"
#include "sim/virtual_clock.h"
#include "support/log_capture.h"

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

    static StartupSeeds bound()
    {
        return StartupSeeds{BoundDevice{kBoardName, kBoardId}, std::nullopt};
    }

    template <typename T> T await(QFuture<T> future, std::chrono::milliseconds limit = std::chrono::seconds(60))
    {
        using namespace std::chrono_literals;
        for (auto waited = 0ms; !future.isFinished() && waited < limit; waited += 50ms)
            clock.advance(50ms);
        if (!future.isFinished())
            throw std::runtime_error("operation did not finish");
        if constexpr (std::is_void_v<T>)
            future.waitForFinished();
        else
            return future.result();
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
