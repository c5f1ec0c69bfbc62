#include "status_watch.h"

#include "cli/cli_command.h"
#include "cli/link_opening.h"
#include "core/time/clock.h"
#include "providers/app_state.h"
#include "providers/link_monitor.h"

using namespace std::chrono_literals;

namespace {

// The polling asks once a second from the moment the link is up.
constexpr auto kFirstAnswerTimeout = 5s;
// Longer than the reconnection's three quick attempts (waits of 2, 4 and 8 s, each attempt up to its 10 s
// timeout: 44 s) and the 8 s wait before its next one, which links a board that is back by then.
constexpr auto kReconnectPatience = 60s;

} // namespace

StatusWatch::StatusWatch(LiveContext &context, QString command, Options options)
    : m_context(context), m_command(std::move(command)), m_options(options),
      m_firstAnswerTimer(context.state.clock().createTimer(this)),
      m_giveUpTimer(context.state.clock().createTimer(this))
{
    m_firstAnswerTimer->setSingleShot(true);
    m_giveUpTimer->setSingleShot(true);
    connect(m_firstAnswerTimer, &ClockTimer::timeout, this, [this] {
        // Following, a link that waits for its board's first answer is left to its own deadline: a board
        // that does not answer is dropped there and reconnected like any lost link.
        if (m_options.follow &&
            m_context.state.bleNotifierProvider().linkHealth() == BleManager::LinkHealth::WaitingForAnswer)
            return;
        fail(QStringLiteral("no answer from the BMS within %1 s").arg(kFirstAnswerTimeout.count()));
    });
    connect(m_giveUpTimer, &ClockTimer::timeout, this, [this] {
        fail(QStringLiteral("the link to %1 was lost and did not come back within %2 s")
                 .arg(m_deviceId)
                 .arg(kReconnectPatience.count()));
    });
}

QFuture<int> StatusWatch::run()
{
    AppState &state = m_context.state;
    m_result.start();
    m_deviceId = state.bleNotifierProvider().deviceId();
    if (m_options.follow) {
        const QString name = state.bleNotifierProvider().deviceName();
        state.boundDeviceProvider().set(BoundDevice{name.isEmpty() ? m_deviceId : name, m_deviceId});
        state.manualDisconnectProvider().set(false);
        m_interruptHandling.emplace(m_context.interruption);
        connect(&m_context.interruption, &Interruption::requested, this, [this] { finish(0); });
    }
    state.currentPageProvider().set(Page::Overview); // polling runs off the settings page
    connect(&state.bmsProvider(), &BmsNotifier::stateChanged, this, &StatusWatch::onAnswer);
    state.isConnectedProvider().listen(this, [this](bool, bool up) { onLinkChanged(up); });
    m_firstAnswerTimer->start(kFirstAnswerTimeout);
    if (m_options.follow && m_context.interruption.isRequested())
        finish(0);
    return m_result.future();
}

void StatusWatch::onAnswer()
{
    if (m_finished)
        return;
    const BmsLiveData &live = m_context.state.bmsProvider().state();
    if (!live.overview || !live.detail)
        return;
    m_firstAnswerTimer->stop();
    if (m_options.printAnswers) {
        // The holder stamps its update time right after telling of the new pair, from the same clock.
        const QDateTime time = m_context.state.clock().now();
        QByteArray text = formatStatus(m_options.format, *live.overview, *live.detail, time,
                                       m_context.state.linkMonitor().figures());
        // Nothing goes to stdout before the first answer, so a failed run leaves it empty.
        if (m_options.format == StatusFormat::Csv && m_printed == 0)
            text.prepend(statusCsvHeader());
        if (m_options.format == StatusFormat::Text && m_printed > 0)
            text.prepend('\n');
        m_context.output.out(text);
    }
    ++m_printed;
    if (m_options.count > 0 && m_printed >= m_options.count)
        finish(0);
}

void StatusWatch::onLinkChanged(bool up)
{
    if (m_finished)
        return;
    if (!m_options.follow) {
        if (!up)
            fail(QStringLiteral("the link to %1 was lost").arg(m_deviceId));
        return;
    }
    const QString program = QString::fromLatin1(kProgramName);
    if (up) {
        m_giveUpTimer->stop();
        if (m_printed == 0)
            m_firstAnswerTimer->start(kFirstAnswerTimeout);
        m_context.warn(QStringLiteral("%1 %2: the link to %3 is back\n").arg(program, m_command, m_deviceId));
    } else {
        m_firstAnswerTimer->stop();
        m_giveUpTimer->start(kReconnectPatience);
        const QString unanswered = unansweredLinkProblem(m_context);
        m_context.warn(QStringLiteral("%1 %2: %3; reconnecting\n")
                           .arg(program, m_command,
                                unanswered.isEmpty()
                                    ? QStringLiteral("the link to %1 was lost").arg(m_deviceId)
                                    : unanswered));
    }
}

void StatusWatch::fail(const QString &message)
{
    if (!m_finished)
        finish(liveFailure(m_context, m_command, failureOnLink(m_context, message)));
}

void StatusWatch::finish(int exitCode)
{
    if (m_finished)
        return;
    m_finished = true;
    m_firstAnswerTimer->stop();
    m_giveUpTimer->stop();
    m_interruptHandling.reset();
    m_result.addResult(exitCode);
    m_result.finish();
}
