#pragma once

#include "async_value.h"
#include "ble_notifier.h"
#include "bms_notifier.h"
#include "core/ble/ble_manager.h"
#include "core/ble/device_binding.h"
#include "page.h"
#include "settings_notifier.h"
#include "startup_seeds.h"
#include "state_registry.h"

#include <QDateTime>
#include <QPointer>
#include <cstdint>
#include <memory>
#include <optional>

class BleCentral;
class Clock;
class KeyValueStore;
class Polling;
class AutoConnect;
class AutoReconnect;
class ParameterReader;
class ParameterWriter;
class SignalStrength;
class LinkMonitor;

// Work on its way to the board that the status reads make room for while it lasts.
enum class PollingPause { ParameterRead, ParameterWrite, RemoteCommand };

// A link lost without the user asking for it, while the reconnection brings it back.
struct LinkRecovery
{
    bool active = false;
    // When the next attempt starts; none while one runs.
    std::optional<QDateTime> nextAttempt;

    bool operator==(const LinkRecovery &) const = default;
};

// What start() sets running. The window runs all of it; ohmtrail-cli's one-shot commands only the
// reconnection, so that no frame but their own reaches the board.
struct BackgroundWork
{
    // Connect the bound board when the adapter is seen on.
    bool autoConnect = true;
    // Read the status block once a second while linked and nothing pauses it (pollingPausesProvider()).
    bool polling = true;
    // Read the signal strength every 3 s.
    bool signalStrength = true;
    // Keep the link's figures (linkMonitor()).
    bool linkFigures = true;
};

// The application's state cells, each created on first use and kept for the registry's life. Nothing
// runs until start(): the automatic reconnection (which is also how the connection flag learns of a
// link the device dropped), and as asked the automatic connect, the polling and the RSSI loop.
class AppState : public StateRegistry
{
    Q_OBJECT

public:
    AppState(BleCentral &central, Clock &clock, StartupSeeds seeds = {}, QObject *parent = nullptr);
    ~AppState() override;

    Clock &clock() { return m_clock; }

    // Starts the background work that `work` names and that does not run yet, once the caller has wired
    // what listens to the cells. The window calls it once; nothing stops before the state ends.
    void start(BackgroundWork work = {});
    bool isStarted() const { return m_started; }

    // Link (one manager, its holder and streams, and the flags around it).
    BleManager &bleManagerProvider();
    BleNotifier &bleNotifierProvider();
    ValueCell<bool> &isConnectedProvider();
    ValueCell<AsyncValue<QByteArray>> &dataStreamProvider();
    ValueCell<AsyncValue<QList<BleDevice>>> &scanResultsProvider();
    ValueCell<AsyncValue<int>> &rssiProvider();
    ValueCell<AsyncValue<bool>> &bleAdapterOnProvider();
    ValueCell<AsyncValue<bool>> &connectionStateProvider();
    ValueCell<bool> &manualDisconnectProvider();
    ValueCell<bool> &userScanActiveProvider();
    // Whether a link going down now is the user's doing: a disconnect asked for, or the scan sheet
    // letting the link go to look for boards.
    bool linkLetGoByUser();
    ValueCell<std::optional<BoundDevice>> &boundDeviceProvider();
    // The link's figures (state, bridge, signal, answers against requests, reconnects, outages); made
    // with the manager, counting once start() has started it.
    LinkMonitor &linkMonitor();

    // Automatic connection: at adapter-on with a binding, and after an unexpected drop. Null until
    // start() runs them.
    const AutoConnect *autoConnectProvider() const { return m_autoConnect.get(); }
    const AutoReconnect *autoReconnectProvider() const { return m_autoReconnect.get(); }
    // The reconnection after a drop, from the drop until the link is back or no longer wanted.
    ValueCell<LinkRecovery> &linkRecoveryProvider();
    BleCentral &central() { return m_central; }

    // Live data.
    BmsNotifier &bmsProvider();
    ValueCell<std::optional<QDateTime>> &lastUpdateTimeProvider();
    // Whether the live records shown are old: read before the link went down, or no answer came for
    // a while. False while there are none.
    ValueCell<bool> &valuesOldProvider();
    ValueCell<Page> &currentPageProvider();
    // Why the status reads pause now: one entry for each piece of work on its way, in the order they
    // started; empty while they run.
    ValueCell<QList<PollingPause>> &pollingPausesProvider();
    void addPollingPause(PollingPause reason);
    void removePollingPause(PollingPause reason);
    // Null until start() runs it.
    const Polling *pollingProvider() const { return m_polling.get(); }

    // Parameters.
    SettingsNotifier &settingsProvider();
    ParameterReader &parameterReader();
    ParameterWriter &parameterWriter();
    // Parameter writes and remote commands on their way to the board; while any is, no other starts from
    // the settings page.
    ValueCell<int> &writesInFlightProvider();

    // Language chosen by the user; none follows the system.
    ValueCell<std::optional<QString>> &localeProvider();
    // "Keep history": the setting as last saved (the page that changes it saves it too).
    ValueCell<bool> &keepHistoryProvider();

    // Called by whoever sent a remote command once it went out: `name` as ohmtrail-cli calls it
    // ("charge-mos", "reset", ...), `value` what was written to its register.
    void noteCommandSent(const QString &name, std::uint16_t value);

signals:
    void commandSent(const QString &board, const QString &name, std::uint16_t value);

private:
    friend class AutoConnect;
    friend class AutoReconnect;

    ValueCell<bool> &_connectedProvider();
    ValueCell<bool> &_autoConnectAttemptedProvider();

    template <typename T> ValueCell<T> &makeCell(std::unique_ptr<ValueCell<T>> &slot, T initial);
    template <typename T, typename Signal>
    ValueCell<AsyncValue<T>> &makeStreamCell(std::unique_ptr<ValueCell<AsyncValue<T>>> &slot, Signal signal);

    BleCentral &m_central;
    Clock &m_clock;
    StartupSeeds m_seeds;
    bool m_started = false;

    std::unique_ptr<BleManager> m_manager;
    std::unique_ptr<LinkMonitor> m_linkMonitor;
    std::unique_ptr<BleNotifier> m_notifier;
    std::unique_ptr<ValueCell<bool>> m_connected;
    std::unique_ptr<ValueCell<bool>> m_isConnected;
    std::unique_ptr<ValueCell<AsyncValue<QByteArray>>> m_dataStream;
    std::unique_ptr<ValueCell<AsyncValue<QList<BleDevice>>>> m_scanResults;
    std::unique_ptr<ValueCell<AsyncValue<int>>> m_rssi;
    std::unique_ptr<ValueCell<AsyncValue<bool>>> m_adapterOn;
    std::unique_ptr<ValueCell<AsyncValue<bool>>> m_connectionState;
    std::unique_ptr<ValueCell<bool>> m_manualDisconnect;
    std::unique_ptr<ValueCell<bool>> m_userScanActive;
    std::unique_ptr<ValueCell<std::optional<BoundDevice>>> m_boundDevice;
    std::unique_ptr<ValueCell<bool>> m_autoConnectAttempted;
    std::unique_ptr<AutoConnect> m_autoConnect;
    std::unique_ptr<AutoReconnect> m_autoReconnect;
    std::unique_ptr<ValueCell<LinkRecovery>> m_linkRecovery;

    std::unique_ptr<BmsNotifier> m_bms;
    std::unique_ptr<ValueCell<std::optional<QDateTime>>> m_lastUpdateTime;
    std::unique_ptr<ValueCell<bool>> m_valuesOld;
    std::unique_ptr<ValueCell<Page>> m_currentPage;
    std::unique_ptr<ValueCell<QList<PollingPause>>> m_pollingPauses;
    std::unique_ptr<Polling> m_polling;
    std::unique_ptr<SignalStrength> m_signalStrength;

    std::unique_ptr<SettingsNotifier> m_settings;
    std::unique_ptr<ParameterReader> m_parameterReader;
    std::unique_ptr<ParameterWriter> m_parameterWriter;
    std::unique_ptr<ValueCell<int>> m_writesInFlight;

    std::unique_ptr<ValueCell<std::optional<QString>>> m_locale;
    std::unique_ptr<ValueCell<bool>> m_keepHistory;
};

// Counts one write in flight, and pauses the status reads for it, for as long as it lives (a coroutine
// keeps it in its frame).
class WriteInFlight
{
public:
    WriteInFlight(AppState &state, PollingPause reason);
    ~WriteInFlight();
    WriteInFlight(const WriteInFlight &) = delete;
    WriteInFlight &operator=(const WriteInFlight &) = delete;

private:
    QPointer<AppState> m_state;
    PollingPause m_reason;
};
