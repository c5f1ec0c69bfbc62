/*
 * Implements the `command` live command, which sends one remote-control action to a board.
 * runRemote checks the device, the language, the action name and its arguments, asks for a
 * terminal confirmation when the action wants one, then opens the link and sends one write built
 * by buildMosCmd. A MOS switch goes on through switchMos, which reads the status back and compares
 * the reported flag with the requested state. Every other action waits for the board's answer
 * through awaitBoardAnswer. Each error path ends through liveUsageError or liveFailure under the
 * name kCommand, and remoteCommand() packs the runner with its help text, options, flag and
 * session settings.
 */
#include "cli/link_opening.h"
#include "cli/signal_wait.h"
#include "cli/terminal.h"
#include "core/async/async.h"
#include "core/l10n/strings.h"
#include "core/modbus/modbus_cmd.h"
#include "core/models/remote_commands.h"
#include "live_commands.h"
#include "providers/app_state.h"

using namespace std::chrono_literals;

namespace {

const QString kCommand = QStringLiteral("command");
// As the remote-control card: the status is read back this long after a MOS switch.
constexpr auto kMosReadBackDelay = 500ms;
// How long switchMos waits for the status answer once the read request is sent; the failure text
// reports it in whole seconds.
constexpr auto kAnswerTimeout = 5s;

bool isMosSwitch(const RemoteCommand &action)
{
    // Only MOS switches take an on/off word and get a status read-back; every other action is one
    // write of its fixed value.
    return action.kind == RemoteCommand::Kind::MosSwitch;
}

// The MOS switch: write the new state, read the status back 500 ms later, report the flag it shows.
QFuture<int> switchMos(LiveContext &context, RemoteCommand action, bool on)
{
    AppState &state = context.state;
    const S &s = S::current();
    BmsNotifier &live = state.bmsProvider(); // listening before anything is sent
    // Writes 1 for on and 0 for off to the action's register. A non-empty string means the link
    // failed, and nothing more is tried.
    QString failure = co_await sendOverLink(context, buildMosCmd(action.reg, on ? 1 : 0));
    if (!failure.isEmpty())
        co_return liveFailure(context, kCommand, failureOnLink(context, failure));
    // Noted only after the write left without a link failure.
    state.noteCommandSent(action.name, on ? 1 : 0);
    co_await state.clock().delay(kMosReadBackDelay);
    // The wait is armed before the read request goes out, so a stateChanged that follows the
    // request quickly is not missed. It yields false when nothing arrives within kAnswerTimeout.
    const QFuture<bool> answered =
        waitForSignal(&live, &BmsNotifier::stateChanged, state.clock(), kAnswerTimeout);
    failure = co_await sendOverLink(context, buildReadBmsCmd());
    if (!failure.isEmpty())
        co_return liveFailure(
            context, kCommand,
            failureOnLink(context, QStringLiteral("sent, but the status read-back failed: %1").arg(failure)));
    if (!co_await answered)
        co_return liveFailure(context, kCommand,
                              failureOnLink(context, QStringLiteral("sent, but the BMS did not answer the "
                                                                    "status read within %1 s")
                                                         .arg(std::chrono::seconds(kAnswerTimeout).count())));

    // No overview yet, or no flag under flagKey, counts as off, so an "on" request then ends as a
    // mismatch.
    const SysStatusBit *flag =
        live.state().overview ? live.state().overview->statusFlag(action.flagKey) : nullptr;
    const bool isOn = flag && flag->active();
    // The reported state is printed before the comparison, so a mismatch still shows what the
    // board said.
    context.print(QStringLiteral("%1: %2\n").arg(s.*action.title, isOn ? s.on : s.off));
    // Example: "charge-mos on" with the flag still inactive after the read-back prints the off
    // text, then fails with "the BMS reports charge-mos still off".
    if (isOn != on)
        co_return liveFailure(context, kCommand,
                              QStringLiteral("the BMS reports %1 still %2")
                                  .arg(action.name, isOn ? QStringLiteral("on") : QStringLiteral("off")));
    co_return kExitSuccess;
}

// Checks the device, language, action and its arguments, then the confirmation, all before the
// link is opened. A usage error or a refusal therefore sends nothing.
QFuture<int> runRemote(CommandLine line, LiveContext &context)
{
    const std::optional<QString> device = requireDevice(line, context, kCommand);
    if (!device)
        co_return kExitUsage;
    if (!applyLiveLanguage(line, context, kCommand))
        co_return kExitUsage;
    if (line.positional.isEmpty())
        co_return liveUsageError(context, kCommand, QStringLiteral("missing ACTION"));
    const QString name = line.positional.first();
    // Actions are matched by exact name against remoteCommands(); the first match is used.
    const auto action =
        std::find_if(remoteCommands().cbegin(), remoteCommands().cend(),
                     [&name](const RemoteCommand &candidate) { return candidate.name == name; });
    if (action == remoteCommands().cend())
        co_return liveUsageError(context, kCommand, QStringLiteral("unknown action '%1'").arg(name));
    // Everything after the action name. A MOS switch needs exactly one word, "on" or "off" in
    // lower case; every other action takes none.
    const QStringList rest = line.positional.mid(1);
    bool on = true;
    if (isMosSwitch(*action)) {
        if (rest.size() != 1 || (rest[0] != QLatin1String("on") && rest[0] != QLatin1String("off")))
            co_return liveUsageError(context, kCommand, QStringLiteral("%1 takes on or off").arg(name));
        on = rest[0] == QLatin1String("on");
    } else if (!rest.isEmpty()) {
        co_return liveUsageError(context, kCommand, QStringLiteral("%1 takes no arguments").arg(name));
    }

    const S &s = S::current();
    // --yes skips the question. Otherwise only "y" or "yes", in any case and with spaces trimmed,
    // goes ahead.
    if (action->asksForConfirmation() && !line.flag(QStringLiteral("yes"))) {
        const TerminalAnswer answer = context.terminal.readLine(
            QStringLiteral("%1: %2 [y/N] ").arg(s.*action->title, s.*action->confirmation));
        if (answer.kind == TerminalAnswer::Kind::Interrupted)
            co_return kExitInterrupted;
        // With no terminal to ask on and no --yes, the command fails rather than assuming consent.
        if (answer.kind == TerminalAnswer::Kind::NoTerminal)
            co_return liveFailure(
                context, kCommand,
                QStringLiteral("%1 needs a confirmation: no terminal to ask on, and no --yes").arg(name));
        const QString reply = answer.text.trimmed().toLower();
        if (reply != QLatin1String("y") && reply != QLatin1String("yes"))
            co_return liveFailure(context, kCommand, QStringLiteral("not confirmed; nothing was sent"));
    }

    const QString problem = co_await openLink(context, *device);
    if (!problem.isEmpty())
        co_return liveFailure(context, kCommand, problem);
    // The remote-control card is on the settings page, where the status polling stands still.
    context.state.currentPageProvider().set(Page::Settings);
    if (isMosSwitch(*action))
        co_return co_await switchMos(context, *action, on);

    QString failure = co_await sendOverLink(context, buildMosCmd(action->reg, action->value));
    // The send is noted before the board's answer is awaited, so a command that left the link is
    // noted even when the answer check fails afterwards.
    if (failure.isEmpty())
        context.state.noteCommandSent(action->name, action->value);
    // Where notifications were refused, only the board's answer tells that the command arrived.
    if (failure.isEmpty())
        failure = co_await awaitBoardAnswer(context);
    if (!failure.isEmpty())
        co_return liveFailure(context, kCommand, failureOnLink(context, failure));
    context.print(QStringLiteral("%1 - %2\n").arg(s.*action->title, s.commandSent));
    co_return kExitSuccess;
}

} // namespace

// The entry lists device and lang as options and yes as a flag. The session neither connects nor
// polls by itself, because runRemote opens the link after its own checks.
LiveCommand remoteCommand()
{
    return {kCommand,
            QStringLiteral("send a remote-control command to a BMS"),
            QStringLiteral(
                "Usage: ohmtrail-cli command --device ID [--yes] [--lang en|zh] ACTION\n"
                "\n"
                "Sends one command of the app's remote-control card:\n"
                "  charge-mos on|off      switch the charge MOS; the status is read back 500 ms later\n"
                "  discharge-mos on|off   and the state the BMS reports is printed\n"
                "  reset                  reset and reboot the BMS\n"
                "  shutdown               enter shutdown mode\n"
                "  factory-reset          restore the factory parameters\n"
                "  current-cal            current zero calibration\n"
                "The last four ask for confirmation on the terminal first.\n"
                "\n"
                "  --device ID    the device's identifier, as scan prints it\n"
                "  --yes          do not ask for confirmation (without a terminal it is needed)\n"
                "  --lang en|zh   language of the texts (default: the app's saved language,\n"
                "                 else the system's language (LANG), else Chinese)\n"
                "\n"
                "Exit status: 0 once the command was sent (and for a MOS switch, the BMS reports\n"
                "the new state), 1 when nothing could be sent or the state did not follow, 2 for\n"
                "bad usage."),
            {QStringLiteral("device"), QStringLiteral("lang")},
            {QStringLiteral("yes")},
            runRemote,
            {.autoConnect = false, .polling = false, .signalStrength = false},
            // Writes and commands join the history's audit trail, as the window's do.
            [](const CommandLine &) { return HistoryRecording::AsSetting; }};
}
