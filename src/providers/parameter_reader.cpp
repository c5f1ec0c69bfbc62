/*
 * Runs one read of the parameter block at a time: it sends the read request and then polls a
 * counter of blocks the holder has taken. read(), readUnasked() and readAfterCurrent() share
 * m_running, m_inProgress and m_asked. An asked read shows its progress and failures in the
 * holder. An unasked read shows nothing unless a block arrives, and an asked read() made meanwhile
 * joins it.
 */
#include "parameter_reader.h"

#include "ble_notifier.h"
#include "core/async/async.h"
#include "core/l10n/strings.h"
#include "core/log/debug_log.h"
#include "core/modbus/modbus_cmd.h"
#include "core/time/clock.h"
#include "settings_notifier.h"

#include <utility>

using namespace std::chrono_literals;

namespace {

constexpr int kAttempts = 3;
constexpr auto kWait = 2s;
// How often the wait for an answer looks at the holder: the status reads wait for the read to end.
constexpr auto kReadAnswerLook = 50ms;

} // namespace

ParameterReader::ParameterReader(BleNotifier &link, SettingsNotifier &parameters, ValueCell<bool> &connected,
                                 Clock &clock, QObject *parent)
    : QObject(parent), m_link(link), m_parameters(parameters), m_connected(connected), m_clock(clock)
{
    // Only Data states that carry parameters count as a block. markStale() also reports Data but
    // without parameters, so it never ends a read.
    connect(&m_parameters, &SettingsNotifier::stateChanged, this, [this] {
        const ParameterState &state = m_parameters.state();
        if (state.kind == ParameterState::Kind::Data && state.parameters)
            ++m_blocksTaken;
    });
}

QFuture<void> ParameterReader::read()
{
    // A second asked read() returns a finished future, so its caller does not wait. A read() that
    // joins an unasked read turns it into an asked one and waits on the same future.
    if (m_inProgress) {
        if (m_asked)
            return readyFuture();
        m_asked = true;
        m_attemptsStartOver = true;
        m_parameters.setLoading();
        // Moves the baseline so only a block taken after the join ends the read.
        m_blocksBefore = m_blocksTaken;
        return m_running;
    }
    m_asked = true;
    m_running = runRead();
    return m_running;
}

QFuture<void> ParameterReader::readUnasked()
{
    if (m_inProgress)
        return readyFuture();
    m_asked = false;
    m_running = runRead();
    return m_running;
}

void ParameterReader::showOutcome(const QString &error)
{
    if (m_asked)
        m_parameters.setError(error);
}

// Waits on a copy of the running future and swallows its failure. When read() then runs, no read
// is in progress, so its answer postdates this call.
QFuture<void> ParameterReader::readAfterCurrent()
{
    if (m_inProgress) {
        try {
            co_await QFuture<void>(m_running);
        } catch (const std::exception &) {
            // the caller's own read reports what goes wrong
        }
    }
    co_await read();
}

QFuture<void> ParameterReader::runRead()
{
    setInProgress(true);
    m_attemptsStartOver = false;
    m_blocksBefore = m_blocksTaken;
    if (m_asked)
        m_parameters.setLoading();
    // A block taken since this read (or the read that joined it) began.
    const auto answered = [this] { return m_blocksTaken != m_blocksBefore; };
    QString failure;
    try {
        // Each pass sends once and then watches for up to 2 s in 50 ms looks, which is 40 looks.
        // With kAttempts = 3 there are at most three sends. If a read() joins during the second
        // wait, the counter goes back to 0 on the next pass and up to three more sends follow.
        for (int unanswered = 0;; ++unanswered) {
            if (std::exchange(m_attemptsStartOver, false))
                unanswered = 0;
            if (unanswered >= kAttempts) {
                showOutcome(S::current().readTimeout);
                break;
            }
            // Checked before each send, so a link lost between attempts ends the read with the
            // not-connected message.
            if (!m_connected.value()) {
                showOutcome(S::current().deviceNotConnected);
                break;
            }
            co_await m_link.send(buildReadParamCmd());
            for (auto waited = 0ms; waited < kWait && !answered(); waited += kReadAnswerLook)
                co_await m_clock.delay(kReadAnswerLook);
            if (answered())
                break;
            settingsLog(QStringLiteral("[Settings] read attempt %1/%2 no response")
                            .arg(unanswered + 1)
                            .arg(kAttempts));
        }
    } catch (const std::exception &e) {
        failure = QString::fromUtf8(e.what());
    }
    // In-progress is cleared before the failure is shown and rethrown, so a caller reacting to the
    // error can start a new read at once. A timeout or a missing link does not throw; the future
    // then completes normally.
    setInProgress(false);
    if (!failure.isEmpty()) {
        // Shown with the page's Retry button rather than leaving the page loading for good.
        showOutcome(failure);
        throw std::runtime_error(failure.toStdString());
    }
}

void ParameterReader::setInProgress(bool inProgress)
{
    // Emits only on a real change, so repeated calls with the same value stay silent.
    if (m_inProgress == inProgress)
        return;
    m_inProgress = inProgress;
    emit inProgressChanged(inProgress);
}
