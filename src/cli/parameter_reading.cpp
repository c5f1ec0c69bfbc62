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
    state.currentPageProvider().set(Page::Settings);
    QString failure;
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
    if (const QString unanswered = unansweredLinkProblem(context); !unanswered.isEmpty())
        co_return ParameterRead{std::nullopt, unanswered};
    // The holder's messages are the page's localized texts; this program reports in English.
    const S &s = S::current();
    if (result.error == s.deviceNotConnected)
        co_return ParameterRead{std::nullopt, QStringLiteral("Device not connected")};
    if (result.error == s.readTimeout)
        co_return ParameterRead{std::nullopt, QStringLiteral("no answer to the parameter read (3 attempts)")};
    co_return ParameterRead{std::nullopt, result.error};
}
