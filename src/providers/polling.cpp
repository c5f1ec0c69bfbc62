/*
 * Sends the status read once a second while the link is up and nothing pauses polling. The timer
 * is driven by two cells, the connection state and the list of pauses. start() must be called once
 * to attach those listeners, and registry disposal stops the timer.
 */
#include "polling.h"

#include "app_state.h"
#include "core/modbus/modbus_cmd.h"
#include "core/time/clock.h"

using namespace std::chrono_literals;

Polling::Polling(AppState &state) : m_state(state), m_timer(state.clock().createTimer(this))
{
    connect(m_timer, &ClockTimer::timeout, this, [this] {
        // A tick that finds a pause in place stops the timer rather than sending.
        if (paused()) {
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
    m_state.pollingPausesProvider().listen(
        this, [this](const QList<PollingPause> &previous, const QList<PollingPause> &pauses) {
            // Any non-empty pause list stops polling. Only the change from non-empty to empty
            // resumes it; empty to empty does nothing.
            if (!pauses.isEmpty())
                pause();
            else if (!previous.isEmpty())
                resume(); // the work is done: read at once, not a second later
        });
    m_state.onDispose([this] { pause(); });
    resume();
}

bool Polling::paused() const
{
    return !m_state.pollingPausesProvider().value().isEmpty();
}

void Polling::resume()
{
    // Stopping first restarts the 1 s interval from the immediate read below, so a resume right
    // after a tick does not send two reads within moments.
    pause();
    if (paused())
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
