/*
 * Reads the BMS parameter block through the app's providers and turns the outcome into English
 * text. Three outcomes are told apart: a thrown failure, a link that stopped answering, or the
 * settings holder's own error.
 */
#include "parameter_reading.h"

#include "cli/link_opening.h"
#include "cli/live_context.h"
#include "core/async/async.h"
#include "core/l10n/strings.h"
#include "providers/app_state.h"
#include "providers/parameter_reader.h"

QFuture<ParameterRead> readParameterBlock(LiveContext &context)
{
    AppState &state = context.state;
    // The page is set before the read starts, so the read runs with the settings page current.
    state.currentPageProvider().set(Page::Settings);
    QString failure;
    // A thrown exception's text is kept and reported as a link failure once the handler has
    // finished.
    try {
        co_await state.parameterReader().read();
    } catch (const std::exception &e) {
        failure = QString::fromUtf8(e.what());
    }
    if (!failure.isEmpty())
        co_return ParameterRead{
            std::nullopt,
            failureOnLink(context, QStringLiteral("the parameter read failed: %1").arg(failure))};

    const ParameterState &result = state.settingsProvider().state();
    if (result.kind == ParameterState::Kind::Data && result.parameters)
        co_return ParameterRead{result.parameters, {}};
    // A link problem takes precedence over the holder's error message.
    if (const QString unanswered = unansweredLinkProblem(context); !unanswered.isEmpty())
        co_return ParameterRead{std::nullopt, unanswered};
    co_return ParameterRead{std::nullopt, readErrorInEnglish(result.error)};
}

QString readErrorInEnglish(const QString &error)
{
    // The holder's messages are the page's localized texts; this program reports in English.
    const S &s = S::current();
    if (error == s.deviceNotConnected)
        return QStringLiteral("Device not connected");
    if (error == s.readTimeout)
        return QStringLiteral("no answer to the parameter read (3 attempts)");
    return error;
}
