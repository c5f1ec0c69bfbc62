#include "app_state.h"

#include "auto_connect.h"
#include "core/async/async.h"
#include "core/ble/ble_config.h"
#include "core/ble/ble_log.h"
#include "core/ble/ble_manager_factory.h"
#include "core/l10n/strings.h"
#include "core/modbus/modbus_cmd.h"
#include "core/time/clock.h"
#include "polling.h"

#include <QLoggingCategory>

using namespace std::chrono_literals;

namespace {

Q_LOGGING_CATEGORY(lcSettings, "ohmtrail.settings")

constexpr int kParameterReadAttempts = 3;
constexpr auto kParameterReadWait = 2s;

} // namespace

AppState::AppState(BleCentral &central, Clock &clock, StartupSeeds seeds, QObject *parent)
    : StateRegistry(parent), m_central(central), m_clock(clock), m_seeds(std::move(seeds))
{
}

AppState::~AppState()
{
    runDisposals();
}

template <typename T> ValueCell<T> &AppState::makeCell(std::unique_ptr<ValueCell<T>> &slot, T initial)
{
    if (!slot)
        slot = std::make_unique<ValueCell<T>>(*this, std::move(initial));
    return *slot;
}

template <typename T, typename Signal>
ValueCell<AsyncValue<T>> &AppState::makeStreamCell(std::unique_ptr<ValueCell<AsyncValue<T>>> &slot, Signal signal)
{
    if (!slot) {
        slot = std::make_unique<ValueCell<AsyncValue<T>>>(*this, AsyncValue<T>::loading());
        auto *cell = slot.get();
        // No history: only events after the first use are seen.
        connect(&bleManagerProvider(), signal, cell, [cell](const T &event) { cell->push(AsyncValue<T>::value(event)); });
    }
    return *slot;
}

BleManager &AppState::bleManagerProvider()
{
    if (!m_manager) {
        m_manager = createBleManager(m_central, m_clock);
        onDispose([this] { m_manager->dispose(); });
    }
    return *m_manager;
}

ValueCell<bool> &AppState::_connectedProvider()
{
    return makeCell(m_connected, false);
}

BleNotifier &AppState::bleNotifierProvider()
{
    if (!m_notifier)
        m_notifier = std::make_unique<BleNotifier>(bleManagerProvider(), _connectedProvider());
    return *m_notifier;
}

ValueCell<bool> &AppState::isConnectedProvider()
{
    if (!m_isConnected) {
        m_isConnected = std::make_unique<ValueCell<bool>>(*this, _connectedProvider().value());
        auto *cell = m_isConnected.get();
        connect(&_connectedProvider(), &CellBase::changed, cell, [this, cell] {
            compute([this, cell] { cell->set(_connectedProvider().value()); });
        });
    }
    return *m_isConnected;
}

ValueCell<AsyncValue<QByteArray>> &AppState::dataStreamProvider()
{
    return makeStreamCell(m_dataStream, &BleManager::dataStream);
}

ValueCell<AsyncValue<QList<BleDevice>>> &AppState::scanResultsProvider()
{
    return makeStreamCell(m_scanResults, &BleManager::scanResults);
}

ValueCell<AsyncValue<bool>> &AppState::connectionStateProvider()
{
    return makeStreamCell(m_connectionState, &BleManager::connectionStateStream);
}

ValueCell<AsyncValue<bool>> &AppState::bleAdapterOnProvider()
{
    if (!m_adapterOn) {
        makeStreamCell(m_adapterOn, &BleManager::adapterStateStream);
        // The adapter stream starts from the current state for each new listener.
        auto *cell = m_adapterOn.get();
        const bool on = bleManagerProvider().isAdapterOn();
        QMetaObject::invokeMethod(
            cell, [cell, on] { if (cell->value().isLoading()) cell->push(AsyncValue<bool>::value(on)); },
            Qt::QueuedConnection);
    }
    return *m_adapterOn;
}

ValueCell<AsyncValue<int>> &AppState::rssiProvider()
{
    if (!m_rssi) {
        makeCell(m_rssi, AsyncValue<int>::loading());
        runRssiLoop();
    }
    return *m_rssi;
}

QFuture<void> AppState::runRssiLoop()
{
    for (;;) {
        int rssi = 0;
        if (isConnectedProvider().value())
            rssi = co_await bleManagerProvider().readRssi();
        m_rssi->set(AsyncValue<int>::value(rssi));
        co_await m_clock.delay(BleConfig::rssiPeriod);
    }
}

ValueCell<bool> &AppState::manualDisconnectProvider()
{
    return makeCell(m_manualDisconnect, false);
}

ValueCell<bool> &AppState::userScanActiveProvider()
{
    return makeCell(m_userScanActive, false);
}

ValueCell<std::optional<BoundDevice>> &AppState::boundDeviceProvider()
{
    return makeCell(m_boundDevice, m_seeds.boundDevice);
}

ValueCell<bool> &AppState::_autoConnectAttemptedProvider()
{
    return makeCell(m_autoConnectAttempted, false);
}

void AppState::autoConnectProvider()
{
    if (!m_autoConnect)
        m_autoConnect = std::make_unique<AutoConnect>(*this);
}

void AppState::autoReconnectProvider()
{
    if (!m_autoReconnect)
        m_autoReconnect = std::make_unique<AutoReconnect>(*this);
}

QFuture<void> AppState::_doReconnect(QString id, QString name)
{
    static constexpr std::chrono::seconds kDelays[] = {2s, 4s, 8s};
    for (const auto delay : kDelays) {
        co_await m_clock.delay(delay);
        // A user disconnect while waiting (after connecting by hand in between) is not undone.
        if (isConnectedProvider().value() || userScanActiveProvider().value() || manualDisconnectProvider().value())
            co_return;
        if (!bleAdapterOnProvider().value().valueOrNone().value_or(false)) {
            bleLog(QStringLiteral("[BLE] reconnect aborted: adapter off"));
            co_return;
        }
        bleLog(QStringLiteral("[BLE] reconnect attempt, delay=%1s").arg(delay.count()));
        QString failure;
        try {
            if (co_await bleNotifierProvider().connectById(id, name)) {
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

BmsNotifier &AppState::bmsProvider()
{
    if (!m_bms) {
        m_bms = std::make_unique<BmsNotifier>(lastUpdateTimeProvider(), m_clock);
        auto *bms = m_bms.get();
        dataStreamProvider().listen(bms, [bms](const auto &, const AsyncValue<QByteArray> &event) {
            if (event.hasValue())
                bms->updateFromRaw(event.data);
        });
    }
    return *m_bms;
}

ValueCell<std::optional<QDateTime>> &AppState::lastUpdateTimeProvider()
{
    return makeCell(m_lastUpdateTime, std::optional<QDateTime>());
}

ValueCell<QString> &AppState::currentPageProvider()
{
    return makeCell(m_currentPage, QStringLiteral("overview"));
}

void AppState::pollingProvider()
{
    if (!m_polling)
        m_polling = std::make_unique<Polling>(*this);
}

SettingsNotifier &AppState::settingsProvider()
{
    if (!m_settings) {
        m_settings = std::make_unique<SettingsNotifier>();
        auto *settings = m_settings.get();
        dataStreamProvider().listen(settings, [settings](const auto &, const AsyncValue<QByteArray> &event) {
            if (event.hasValue())
                settings->updateFromRaw(event.data);
        });
    }
    return *m_settings;
}

QFuture<void> AppState::readParameters()
{
    if (m_readInProgress)
        co_return;
    m_readInProgress = true;
    SettingsNotifier &settings = settingsProvider();
    BleNotifier &notifier = bleNotifierProvider();
    settings.setLoading();
    QString failure;
    try {
        for (int unanswered = 0;; ++unanswered) {
            if (unanswered >= kParameterReadAttempts) {
                settings.setError(S::current().readTimeout);
                break;
            }
            if (!isConnectedProvider().value()) {
                settings.setError(S::current().deviceNotConnected);
                break;
            }
            co_await notifier.send(buildReadParamCmd());
            co_await m_clock.delay(kParameterReadWait);
            if (settings.state().kind == ParameterState::Kind::Data && settings.state().parameters)
                break;
            qCDebug(lcSettings).noquote()
                << QStringLiteral("[Settings] read attempt %1/%2 no response").arg(unanswered + 1).arg(kParameterReadAttempts);
        }
    } catch (const std::exception &e) {
        failure = QString::fromUtf8(e.what());
    }
    m_readInProgress = false;
    if (!failure.isEmpty()) {
        // Shown with the page's Retry button rather than leaving the page loading for good.
        settings.setError(failure);
        throw std::runtime_error(failure.toStdString());
    }
}

QFuture<void> AppState::writeParameters(QList<std::uint16_t> values)
{
    co_await bleNotifierProvider().send(buildWriteParamCmd(values));
}

ValueCell<std::optional<QString>> &AppState::localeProvider()
{
    return makeCell(m_locale, m_seeds.locale);
}
