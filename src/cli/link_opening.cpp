/*
 * Opens and checks the link for live commands, and turns every failure into a text for the user,
 * where empty means no problem. openLink checks the adapter, clears the diagnostics, connects
 * through the application state's notifier and takes any failure reason from the diagnostics.
 * linkProblem, unansweredLinkProblem and awaitBoardAnswer judge a link from the connection flag,
 * the device identifier and the link health. sendOverLink writes only when linkProblem is empty.
 */
#include "link_opening.h"

#include "cli/cli_log.h"
#include "cli/live_context.h"
#include "cli/signal_wait.h"
#include "core/async/async.h"
#include "core/ble/ble_config.h"
#include "providers/app_state.h"

#include <QRegularExpression>

namespace {

// Empty only for On. Unknown and TurningOn fall through to a generic text that names the state.
QString describeAdapter(AdapterState state)
{
    switch (state) {
    case AdapterState::On:
        return {};
    case AdapterState::Off:
    case AdapterState::TurningOff:
        return QStringLiteral("the Bluetooth adapter is off");
    case AdapterState::Unavailable:
        return QStringLiteral("Bluetooth is unavailable (no adapter, or bluetoothd is not running)");
    case AdapterState::Unauthorized:
        return QStringLiteral("this program may not use Bluetooth");
    case AdapterState::Unknown:
    case AdapterState::TurningOn:
        break;
    }
    return QStringLiteral("the Bluetooth adapter is not ready (%1)").arg(adapterStateName(state));
}

} // namespace

QString adapterProblem(const LiveContext &context)
{
    return describeAdapter(context.central.adapterState());
}

QFuture<QString> openLink(LiveContext &context, QString id)
{
    if (const QString problem = adapterProblem(context); !problem.isEmpty())
        co_return problem;
    // Cleared first so that connectFailure reports this attempt's reason and not an earlier one.
    context.diagnostics.clear();
    const bool linked = co_await context.state.bleNotifierProvider().connectById(id, QString());
    if (linked)
        co_return QString();
    const QString reason = context.diagnostics.connectFailure();
    // For a not-found reason, whatever follows the identifier's not-found phrase is appended,
    // without a leading colon and spaces. Any other reason is quoted whole, or replaced by a
    // generic text when it is empty.
    if (isNotFoundError(reason, id)) {
        // The platform's reason begins "<id> was not found: " and then says how it knows.
        const QString how = reason.mid(reason.indexOf(notFoundError(id)) + notFoundError(id).size())
                                .remove(QRegularExpression(QStringLiteral("^:\\s*")));
        co_return QStringLiteral("no board with the identifier %1 was found%2; check --device against what "
                                 "'ohmtrail-cli scan' lists")
            .arg(id, how.isEmpty() ? QString() : QStringLiteral(": %1").arg(how));
    }
    co_return QStringLiteral("cannot connect to %1: %2")
        .arg(id, reason.isEmpty() ? QStringLiteral("the connect failed") : reason);
}

QString linkProblem(LiveContext &context)
{
    // Both are needed: the flag alone says nothing of which device the frames would reach.
    if (!context.state.isConnectedProvider().value() ||
        context.state.bleNotifierProvider().deviceId().isEmpty())
        return QStringLiteral("Device not connected");
    return {};
}

QString unansweredLinkProblem(LiveContext &context)
{
    // Any health other than Working gives the not-answering text, including a link still waiting
    // for its first answer.
    if (context.state.bleNotifierProvider().linkHealth() == BleManager::LinkHealth::Working)
        return {};
    return QStringLiteral("the BMS is not answering (notifications were refused)");
}

QString failureOnLink(LiveContext &context, const QString &failure)
{
    const QString unanswered = unansweredLinkProblem(context);
    return unanswered.isEmpty() ? failure : unanswered;
}

QFuture<QString> awaitBoardAnswer(LiveContext &context)
{
    BleNotifier &notifier = context.state.bleNotifierProvider();
    // The link's own deadline decides; the wait here only keeps a lost verdict from hanging the command.
    while (notifier.linkHealth() == BleManager::LinkHealth::WaitingForAnswer &&
           context.state.isConnectedProvider().value()) {
        // Each wait ends on a state change or after the answer deadline, and the loop then rereads
        // the health and the connection flag. It stops once the link is no longer waiting or has
        // dropped.
        co_await waitForSignal(&notifier, &BleNotifier::stateChanged, context.state.clock(),
                               BleConfig::answerDeadline);
    }
    // A board that never answered is reported ahead of a dropped link.
    if (const QString problem = unansweredLinkProblem(context); !problem.isEmpty())
        co_return problem;
    co_return linkProblem(context);
}

QFuture<QString> sendOverLink(LiveContext &context, QByteArray frame)
{
    if (const QString problem = linkProblem(context); !problem.isEmpty())
        co_return problem;
    QString failure;
    try {
        // An exception from the write becomes the returned text. Without one, `failure` stays
        // empty, which means sent.
        co_await context.state.bleNotifierProvider().send(frame);
    } catch (const std::exception &e) {
        failure = QStringLiteral("the write failed: %1").arg(QString::fromUtf8(e.what()));
    }
    co_return failure;
}
