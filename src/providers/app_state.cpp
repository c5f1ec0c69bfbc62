/*
 * Builds the application's state lazily: each provider makes its cell or service on first use,
 * keeps it in a unique_ptr slot and returns that same object on every later call, so pieces come
 * into being in whatever order they are first asked for. Stream cells start loading and are pushed
 * to from the manager's signals. Derived cells such as isConnected and valuesOld follow the cells
 * they read through connections. start() makes the background services BackgroundWork asks for, at
 * most once each. Polling pauses are a list of reasons, and WriteInFlight holds one for as long as
 * it lives.
 */
#include "app_state.h"

#include "auto_connect.h"
#include "auto_reconnect.h"
#include "core/async/async.h"
#include "core/ble/ble_manager_factory.h"
#include "core/time/clock.h"
#include "link_monitor.h"
#include "parameter_reader.h"
#include "parameter_writer.h"
#include "polling.h"
#include "signal_strength.h"

AppState::AppState(BleCentral &central, Clock &clock, StartupSeeds seeds, QObject *parent)
    : StateRegistry(parent), m_central(central), m_clock(clock), m_seeds(std::move(seeds))
{}

AppState::~AppState()
{
    // Disposals registered with onDispose, such as the manager's dispose(), run here while the
    // members they use still exist.
    runDisposals();
}

template <typename T> ValueCell<T> &AppState::makeCell(std::unique_ptr<ValueCell<T>> &slot, T initial)
{
    // The initial value counts only on the first call; later calls return the existing cell
    // whatever they pass.
    if (!slot)
        slot = std::make_unique<ValueCell<T>>(*this, std::move(initial));
    return *slot;
}

template <typename T, typename Signal>
ValueCell<AsyncValue<T>> &AppState::makeStreamCell(std::unique_ptr<ValueCell<AsyncValue<T>>> &slot,
                                                   Signal signal)
{
    // The signal is connected once, with the cell as context, so Qt drops the connection when the
    // cell goes.
    if (!slot) {
        slot = std::make_unique<ValueCell<AsyncValue<T>>>(*this, AsyncValue<T>::loading());
        auto *cell = slot.get();
        // No history: only events after the first use are seen.
        connect(&bleManagerProvider(), signal, cell,
                [cell](const T &event) { cell->push(AsyncValue<T>::value(event)); });
    }
    return *slot;
}

BleManager &AppState::bleManagerProvider()
{
    if (!m_manager) {
        m_manager = createBleManager(m_central, m_clock);
        // Registered at once, so the manager is disposed at teardown even when nothing else was
        // made.
        onDispose([this] { m_manager->dispose(); });
        // Before anyone else listens to the manager: see LinkMonitor.
        m_linkMonitor = std::make_unique<LinkMonitor>(*this, *m_manager);
    }
    return *m_manager;
}

LinkMonitor &AppState::linkMonitor()
{
    // Called for its side effect: making the manager also makes the link monitor, so the pointer
    // is set after it.
    bleManagerProvider();
    return *m_linkMonitor;
}

ValueCell<bool> &AppState::_connectedProvider()
{
    return makeCell(m_connected, false);
}

BleNotifier &AppState::bleNotifierProvider()
{
    if (!m_notifier)
        m_notifier = std::make_unique<BleNotifier>(bleManagerProvider(), _connectedProvider(),
                                                   manualDisconnectProvider());
    return *m_notifier;
}

ValueCell<bool> &AppState::isConnectedProvider()
{
    if (!m_isConnected) {
        // Mirrors the private connection flag; each later change is copied inside compute(), which
        // the registry supplies.
        m_isConnected = std::make_unique<ValueCell<bool>>(*this, _connectedProvider().value());
        auto *cell = m_isConnected.get();
        connect(&_connectedProvider(), &CellBase::changed, cell,
                [this, cell] { compute([this, cell] { cell->set(_connectedProvider().value()); }); });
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
        // Made through the shared helper, then given a first value by a queued call; the loading
        // check keeps a stream event that came first from being overwritten by the older reading.
        makeStreamCell(m_adapterOn, &BleManager::adapterStateStream);
        // The adapter stream starts from the current state for each new listener.
        auto *cell = m_adapterOn.get();
        const bool on = bleManagerProvider().isAdapterOn();
        QMetaObject::invokeMethod(
            cell,
            [cell, on] {
                if (cell->value().isLoading())
                    cell->push(AsyncValue<bool>::value(on));
            },
            Qt::QueuedConnection);
    }
    return *m_adapterOn;
}

ValueCell<AsyncValue<int>> &AppState::rssiProvider()
{
    return makeCell(m_rssi, AsyncValue<int>::loading());
}

ValueCell<bool> &AppState::manualDisconnectProvider()
{
    return makeCell(m_manualDisconnect, false);
}

bool AppState::linkLetGoByUser()
{
    return manualDisconnectProvider().value() || userScanActiveProvider().value();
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

void AppState::start(BackgroundWork work)
{
    m_started = true;
    // Before any link comes up: the reconnection also clears the connection flag on a drop.
    if (!m_autoReconnect)
        m_autoReconnect = std::make_unique<AutoReconnect>(*this);
    if (work.linkFigures)
        linkMonitor().start();
    // Each service is made at most once, so a later start() with more flags only adds what is
    // missing.
    if (work.autoConnect && !m_autoConnect)
        m_autoConnect = std::make_unique<AutoConnect>(*this);
    if (work.polling && !m_polling) {
        m_polling = std::make_unique<Polling>(*this);
        m_polling->start();
    }
    if (work.signalStrength && !m_signalStrength) {
        m_signalStrength = std::make_unique<SignalStrength>(*this);
        m_signalStrength->start();
    }
}

BmsNotifier &AppState::bmsProvider()
{
    if (!m_bms) {
        m_bms = std::make_unique<BmsNotifier>(lastUpdateTimeProvider(), m_clock);
        auto *bms = m_bms.get();
        // Every frame that carries a value is passed on; a loading event carries none.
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

ValueCell<bool> &AppState::valuesOldProvider()
{
    if (m_valuesOld)
        return *m_valuesOld;
    // Three reads missed in a row: more than a read's slow answer, less than the link-lost alarm's wait.
    constexpr qint64 kOldAfterMs = 3500;
    makeCell(m_valuesOld, false);
    auto *cell = m_valuesOld.get();
    // Shared by the three lambdas below, which outlive this call.
    auto lastAnswerMs = std::make_shared<std::optional<qint64>>();
    const auto update = [this, cell, lastAnswerMs] {
        const bool shown = lastUpdateTimeProvider().value().has_value();
        const bool linked = isConnectedProvider().value();
        // Silent when no answer has been timed yet or the last is more than 3500 ms old; an answer
        // at 10000 ms with now at 13600 ms gives 3600 > 3500, so silent.
        const bool silent = !*lastAnswerMs || m_clock.elapsedMs() - **lastAnswerMs > kOldAfterMs;
        // Old only while values are shown, and then when the link is down, or up but silent.
        cell->set(shown && (!linked || silent));
    };
    connect(&lastUpdateTimeProvider(), &CellBase::changed, cell, [this, lastAnswerMs, update] {
        *lastAnswerMs = m_clock.elapsedMs();
        update();
    });
    connect(&isConnectedProvider(), &CellBase::changed, cell, [this, lastAnswerMs, update] {
        if (isConnectedProvider().value())
            *lastAnswerMs = m_clock.elapsedMs(); // a new link has its first read on its way
        update();
    });
    // The 500 ms check catches silence when no cell changes, so values turn old between 3500 and
    // 4000 ms after the last answer.
    ClockTimer *check = m_clock.createTimer(cell);
    connect(check, &ClockTimer::timeout, cell, update);
    check->start(std::chrono::milliseconds(500));
    // Gives the cell its first value now instead of at the first tick.
    update();
    return *cell;
}

ValueCell<Page> &AppState::currentPageProvider()
{
    return makeCell(m_currentPage, Page::Overview);
}

ValueCell<LinkRecovery> &AppState::linkRecoveryProvider()
{
    return makeCell(m_linkRecovery, LinkRecovery{});
}

ValueCell<QList<PollingPause>> &AppState::pollingPausesProvider()
{
    return makeCell(m_pollingPauses, QList<PollingPause>());
}

void AppState::addPollingPause(PollingPause reason)
{
    // Duplicates are kept: two overlapping pieces of work with the same reason add two entries,
    // and removeOne takes away one, so the reads stay paused until both end.
    QList<PollingPause> pauses = pollingPausesProvider().value();
    pauses.append(reason);
    pollingPausesProvider().set(pauses);
}

void AppState::removePollingPause(PollingPause reason)
{
    QList<PollingPause> pauses = pollingPausesProvider().value();
    // A reason that is not in the list leaves the cell untouched.
    if (pauses.removeOne(reason))
        pollingPausesProvider().set(pauses);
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

ParameterReader &AppState::parameterReader()
{
    if (!m_parameterReader) {
        m_parameterReader = std::make_unique<ParameterReader>(bleNotifierProvider(), settingsProvider(),
                                                              isConnectedProvider(), m_clock);
        // The reader's progress becomes a polling pause, so the status reads stop while the
        // parameters are read.
        connect(m_parameterReader.get(), &ParameterReader::inProgressChanged, this, [this](bool reading) {
            if (reading)
                addPollingPause(PollingPause::ParameterRead);
            else
                removePollingPause(PollingPause::ParameterRead);
        });
    }
    return *m_parameterReader;
}

ParameterWriter &AppState::parameterWriter()
{
    if (!m_parameterWriter)
        m_parameterWriter = std::make_unique<ParameterWriter>(*this);
    return *m_parameterWriter;
}

ValueCell<int> &AppState::writesInFlightProvider()
{
    return makeCell(m_writesInFlight, 0);
}

WriteInFlight::WriteInFlight(AppState &state, PollingPause reason) : m_state(&state), m_reason(reason)
{
    // The counter and the pause go up together here and down together in the destructor.
    state.writesInFlightProvider().set(state.writesInFlightProvider().value() + 1);
    state.addPollingPause(reason);
}

WriteInFlight::~WriteInFlight()
{
    // QPointer turns null once the state is destroyed, so a write that outlives the state touches
    // nothing.
    if (!m_state)
        return;
    m_state->writesInFlightProvider().set(m_state->writesInFlightProvider().value() - 1);
    m_state->removePollingPause(m_reason);
}

ValueCell<std::optional<QString>> &AppState::localeProvider()
{
    return makeCell(m_locale, m_seeds.locale);
}

ValueCell<bool> &AppState::keepHistoryProvider()
{
    return makeCell(m_keepHistory, m_seeds.keepHistory);
}

void AppState::noteCommandSent(const QString &name, std::uint16_t value)
{
    // The board is the notifier's device id at the moment of the call.
    emit commandSent(bleNotifierProvider().deviceId(), name, value);
}
