#include "polling.h"

#include "app_state.h"
#include "core/modbus/modbus_cmd.h"
#include "core/time/clock.h"
#include "page.h"

using namespace std::chrono_literals;

Polling::Polling(AppState &state) : m_state(state), m_timer(state.clock().createTimer(this))
{
    connect(m_timer, &ClockTimer::timeout, this, [this] {
        if (m_state.currentPageProvider().value() == Page::Settings) {
            m_timer->stop();
            return;
        }
        sendRead();
    });
}

void Polling::start()
{
    m_state.isConnectedProvider().listen(this, [this](bool, bool connected) {
        if (connected)
            resume();
        else
            pause();
    });
    m_state.currentPageProvider().listen(this, [this](Page previous, Page page) {
        if (page == Page::Settings)
            pause();
        else if (previous == Page::Settings)
            resume();
    });
    m_state.onDispose([this] { pause(); });
    resume();
}

void Polling::resume()
{
    pause();
    if (m_state.currentPageProvider().value() == Page::Settings)
        return;
    if (!m_state.isConnectedProvider().value())
        return;
    sendRead();
    m_timer->start(1s);
}

void Polling::pause()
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
