/*
 * Feeds a LinkTally from the manager's signals and the state's providers, stamping each event with
 * the state's clock in milliseconds. The frame, piece and request signals are connected at
 * construction but ignored until start(). start() also subscribes to changes of the adapter, the
 * link holder, the connection flag, manual disconnects and signal strength, and seeds the tally
 * with their current values.
 */
#include "link_monitor.h"

#include "app_state.h"
#include "core/time/clock.h"

LinkMonitor::LinkMonitor(AppState &state, BleManager &manager) : m_state(state), m_manager(manager)
{
    connect(&m_manager, &BleManager::dataStream, this, [this](const QByteArray &frame) {
        if (m_started)
            m_tally.frameReceived(now(), frame);
    });
    connect(&m_manager, &BleManager::piecesJoined, this, [this](int answersJoined, int piecesDropped) {
        if (m_started)
            m_tally.piecesJoined(now(), answersJoined, piecesDropped);
    });
    connect(&m_manager, &BleManager::requestSent, this, [this] {
        if (m_started)
            m_tally.requestSent(now());
    });
}

qint64 LinkMonitor::now() const
{
    return m_state.clock().elapsedMs();
}

void LinkMonitor::start()
{
    // A second call returns here, so no listener is registered twice.
    if (m_started)
        return;
    m_started = true;
    m_tally.setAdapterOn(m_manager.isAdapterOn());
    // The tally keeps its last adapter state while the value has no data.
    m_state.bleAdapterOnProvider().listen(this, [this](const auto &, const AsyncValue<bool> &on) {
        if (on.hasValue())
            m_tally.setAdapterOn(on.data);
    });
    connect(&m_state.bleNotifierProvider(), &BleNotifier::stateChanged, this, &LinkMonitor::followLinkHolder);
    followLinkHolder();
    m_state.isConnectedProvider().listen(this, [this](bool, bool up) { onLinkChanged(up); });
    m_state.manualDisconnectProvider().listen(this, [this](bool, bool byUser) {
        if (byUser)
            m_tally.userGaveUp(now());
    });
    m_state.rssiProvider().listen(this, [this](const auto &, const AsyncValue<int> &rssi) {
        if (rssi.hasValue())
            m_tally.rssiRead(now(), rssi.data);
    });
    // The listener only hears changes; a link already up when start() runs is counted here.
    if (m_state.isConnectedProvider().value())
        onLinkChanged(true);
}

void LinkMonitor::followLinkHolder()
{
    m_tally.setConnecting(m_state.bleNotifierProvider().isLoading());
    m_tally.setHealth(m_manager.linkHealth());
}

void LinkMonitor::onLinkChanged(bool up)
{
    if (up) {
        m_tally.linkUp(now(), m_manager.uuidGroup(), m_manager.payloadSize());
        return;
    }
    // The drop goes in with the state's linkLetGoByUser flag.
    m_tally.linkDown(now(), m_state.linkLetGoByUser());
}

LinkFigures LinkMonitor::figures() const
{
    return m_tally.figures(now());
}
