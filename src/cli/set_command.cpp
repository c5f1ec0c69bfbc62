#include "cli/admin_password.h"
#include "cli/link_opening.h"
#include "cli/parameter_assignment.h"
#include "cli/parameter_reading.h"
#include "cli/parameter_text.h"
#include "core/async/async.h"
#include "live_commands.h"
#include "providers/app_state.h"

namespace {

const QString kSet = QStringLiteral("set");

QFuture<int> runSet(CommandLine line, LiveContext &context)
{
    const std::optional<QString> device = requireDevice(line, context, kSet);
    if (!device)
        co_return kExitUsage;
    if (!applyLiveLanguage(line, context, kSet))
        co_return kExitUsage;
    const Parsed<QList<ParameterAssignment>> assignments = parseAssignments(line.positional);
    if (!assignments.ok())
        co_return liveUsageError(context, kSet, assignments.error());

    switch (checkAdminPassword(context)) {
    case PasswordCheck::Accepted:
        break;
    case PasswordCheck::Wrong:
        co_return liveFailure(context, kSet, QStringLiteral("Wrong password; nothing was written"));
    case PasswordCheck::NoSource:
        co_return liveFailure(
            context, kSet,
            QStringLiteral("the administrator password is needed: set %1 or run on a terminal")
                .arg(QString::fromLatin1(kAdminPasswordVariable)));
    case PasswordCheck::Interrupted:
        co_return kExitInterrupted;
    }

    const QString problem = co_await openLink(context, *device);
    if (!problem.isEmpty())
        co_return liveFailure(context, kSet, problem);
    const ParameterRead before = co_await readParameterBlock(context);
    if (!before.parameters)
        co_return liveFailure(context, kSet,
                              QStringLiteral("cannot read the parameters: %1").arg(before.error));

    // The whole block goes back, as the settings page writes its edit buffer.
    QList<std::uint16_t> values = before.parameters->registers();
    for (const ParameterAssignment &assignment : assignments.value())
        values[assignment.index] = assignment.value;
    if (const QString down = linkProblem(context); !down.isEmpty())
        co_return liveFailure(context, kSet, down);
    QString failure;
    try {
        co_await context.state.writeParameters(values);
    } catch (const std::exception &e) {
        failure = QString::fromUtf8(e.what());
    }
    if (!failure.isEmpty())
        co_return liveFailure(context, kSet, QStringLiteral("the write failed: %1").arg(failure));

    const ParameterRead after = co_await readParameterBlock(context);
    if (!after.parameters)
        co_return liveFailure(context, kSet,
                              QStringLiteral("written, but the read-back failed: %1").arg(after.error));
    const QList<std::uint16_t> &held = after.parameters->registers();
    for (const ParameterAssignment &assignment : assignments.value()) {
        const int index = assignment.index;
        context.print(
            QStringLiteral("%1 (was %2)\n")
                .arg(parameterValueText(index, held.value(index)),
                     BmsParameters::definition(index).format(before.parameters->registers().value(index))));
    }
    QStringList differences;
    for (int index = 0; index < BmsParameters::kCount; ++index) {
        if (held.value(index) != values.value(index))
            differences << QStringLiteral("%1 where %2 was written")
                               .arg(parameterValueText(index, held.value(index)),
                                    BmsParameters::definition(index).format(values.value(index)));
    }
    if (!differences.isEmpty())
        co_return liveFailure(context, kSet,
                              QStringLiteral("the BMS holds other values than were written:\n  %1")
                                  .arg(differences.join(QStringLiteral("\n  "))));
    co_return kExitSuccess;
}

} // namespace

LiveCommand setCommand()
{
    return {kSet,
            QStringLiteral("change parameters of a BMS"),
            QStringLiteral(
                "Usage: ohmtrail-cli set --device ID [--lang en|zh] INDEX=VALUE...\n"
                "\n"
                "Reads the parameter block, changes the given parameters, writes the whole block back\n"
                "as the app's settings page does, reads it again and prints what the BMS now holds for\n"
                "each given parameter. Fails when the BMS holds anything other than what was written.\n"
                "\n"
                "INDEX is the parameter's index (0..76, as params prints it). VALUE is the value as\n"
                "the app shows it, e.g. 3.65 for a threshold of 3.650 V or 500 for a delay of 500 ms;\n"
                "it is converted as the app's edit dialog converts it. Switches take on, off, 1 or 0.\n"
                "\n"
                "The administrator password (the app's adminPassword setting) is read from the\n"
                "environment variable OHMTRAIL_ADMIN_PASSWORD, else asked for on the terminal.\n"
                "\n"
                "  --device ID    the device's identifier, as scan prints it\n"
                "  --lang en|zh   language of the names (default: the app's saved language,\n"
                "                 else Chinese)"),
            {QStringLiteral("device"), QStringLiteral("lang")},
            {},
            runSet};
}
