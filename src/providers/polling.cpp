#include "polling.h"

#include "app_state.h"
#include "core/modbus/modbus_cmd.h"
#include "core/time/clock.h"

using namespace std::chrono_literals;

namespace {

const QString kSettingsPage = QStringLiteral("settings");

} // namespace

Polling::Polling(AppState &state) : m_state(state), m_timer(state.clock().createTimer(this))
{
    connect(m_timer, &ClockTimer::timeout, this, [this] {
        if (m_state.currentPageProvider().value() == kSettingsPage) {
            m_timer->stop();
            return;
        }
        sendRead();
    });

    if (m_state.isConnectedProvider().value())
        start();
    m_state.isConnectedProvider().listen(this, [this](bool, bool connected) {
        if (connected)
            start();
        else
            stop();
    });
    m_state.currentPageProvider().listen(this, [this](const QString &previous, const QString &page) {
        if (page == kSettingsPage)
            stop();
        else if (previous == kSettingsPage)
            start();
    });
    m_state.onDispose([this] { stop(); });
}

void Polling::start()
{
    stop();
    if (m_state.currentPageProvider().value() == kSettingsPage)
        return;
    if (!m_state.isConnectedProvider().value())
        return;
    sendRead();
    m_timer->start(1s);
}

void Polling::stop()
{
    m_timer->stop();
}

bool Polling::isPolling() const
{
    return m_timer->isActive();
}

void Polling::sendRead()
{
    // Not awaited: a tick never waits for the previous write; a failed write is reported, not fatal.
    m_state.reportUnawaited(m_state.bleNotifierProvider().send(buildReadBmsCmd()));
}
