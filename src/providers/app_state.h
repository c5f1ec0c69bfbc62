#pragma once

#include "async_value.h"
#include "bms_notifier.h"
#include "ble_notifier.h"
#include "core/ble/ble_manager.h"
#include "core/ble/device_binding.h"
#include "settings_notifier.h"
#include "state_registry.h"

#include <QDateTime>
#include <memory>
#include <optional>

class BleCentral;
class Clock;
class KeyValueStore;
class Polling;
class AutoConnect;
class AutoReconnect;

// What start-up restored from the settings store.
struct StartupSeeds
{
    std::optional<BoundDevice> boundDevice;
    std::optional<QString> locale;
};

// The application's state cells, each created on first use and kept for the registry's life.
class AppState : public StateRegistry
{
    Q_OBJECT

public:
    AppState(BleCentral &central, Clock &clock, StartupSeeds seeds = {}, QObject *parent = nullptr);
    ~AppState() override;

    Clock &clock() { return m_clock; }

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
    ValueCell<std::optional<BoundDevice>> &boundDeviceProvider();

    // Automatic connection: at adapter-on with a binding, and after an unexpected drop.
    void autoConnectProvider();
    void autoReconnectProvider();

    // Live data.
    BmsNotifier &bmsProvider();
    ValueCell<std::optional<QDateTime>> &lastUpdateTimeProvider();
    ValueCell<QString> &currentPageProvider();
    void pollingProvider();

    // Parameters.
    SettingsNotifier &settingsProvider();
    QFuture<void> readParameters();
    QFuture<void> writeParameters(QList<std::uint16_t> values);
    bool readInProgress() const { return m_readInProgress; }

    // Language chosen by the user; none follows the system.
    ValueCell<std::optional<QString>> &localeProvider();

private:
    friend class AutoConnect;
    friend class AutoReconnect;

    ValueCell<bool> &_connectedProvider();
    ValueCell<bool> &_autoConnectAttemptedProvider();
    QFuture<void> _doReconnect(QString id, QString name);
    QFuture<void> runRssiLoop();

    template <typename T> ValueCell<T> &makeCell(std::unique_ptr<ValueCell<T>> &slot, T initial);
    template <typename T, typename Signal>
    ValueCell<AsyncValue<T>> &makeStreamCell(std::unique_ptr<ValueCell<AsyncValue<T>>> &slot, Signal signal);

    BleCentral &m_central;
    Clock &m_clock;
    StartupSeeds m_seeds;

    std::unique_ptr<BleManager> m_manager;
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

    std::unique_ptr<BmsNotifier> m_bms;
    std::unique_ptr<ValueCell<std::optional<QDateTime>>> m_lastUpdateTime;
    std::unique_ptr<ValueCell<QString>> m_currentPage;
    std::unique_ptr<Polling> m_polling;

    std::unique_ptr<SettingsNotifier> m_settings;
    bool m_readInProgress = false;

    std::unique_ptr<ValueCell<std::optional<QString>>> m_locale;
};
