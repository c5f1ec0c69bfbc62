/*
 * Implements the `set` live command. It parses the INDEX=VALUE assignments and --recheck, requires
 * the administrator password, opens the link and reads the current parameter block, then applies
 * the assignments to a copy of it. Each assignment is printed with its new and old value, and a
 * change of the Modbus address is warned about. When the copy differs from what the board holds,
 * the whole block goes to writeVerified. All argument and password checks come before openLink, so
 * nothing reaches the board until the input is accepted.
 */
#include "cli/link_opening.h"
#include "cli/parameter_assignment.h"
#include "cli/parameter_reading.h"
#include "cli/parameter_safety.h"
#include "cli/parameter_text.h"
#include "core/async/async.h"
#include "core/l10n/strings.h"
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
    // parseAssignments takes all positional arguments at once; any error stops the command as a
    // usage error.
    const Parsed<QList<ParameterAssignment>> assignments = parseAssignments(line.positional);
    if (!assignments.ok())
        co_return liveUsageError(context, kSet, assignments.error());
    const Parsed<std::optional<int>> recheck = parseRecheck(line);
    if (!recheck.ok())
        co_return liveUsageError(context, kSet, recheck.error());
    if (const std::optional<int> refused = requireAdminPassword(context, kSet))
        co_return *refused;

    const QString problem = co_await openLink(context, *device);
    if (!problem.isEmpty())
        co_return liveFailure(context, kSet, problem);
    const ParameterRead before = co_await readParameterBlock(context);
    if (!before.parameters)
        co_return liveFailure(context, kSet,
                              QStringLiteral("cannot read the parameters: %1").arg(before.error));

    // The whole block goes back, as the settings page writes it.
    const QList<std::uint16_t> &held = before.parameters->registers();
    // The assignments overwrite a copy. held stays the board's block, used for the "was" values
    // and the no-change test.
    QList<std::uint16_t> values = held;
    // Assignments are applied in order, so of two for the same index the later one wins. The
    // printing loop then prints that final value once per assignment.
    for (const ParameterAssignment &assignment : assignments.value())
        values[assignment.index] = assignment.value;
    for (const ParameterAssignment &assignment : assignments.value()) {
        const int index = assignment.index;
        // Printed before any write. parameterValueText gives the new value, and the definition's
        // format gives the held one.
        context.print(QStringLiteral("%1 (was %2)\n")
                          .arg(parameterValueText(index, values.value(index)),
                               BmsParameters::definition(index).format(held.value(index))));
    }
    // The warning compares the final address with the held one, so assigning the address it
    // already has gives no warning.
    if (values.value(kModbusAddressParameter) != held.value(kModbusAddressParameter))
        context.warn(QStringLiteral("warning: %1\n")
                         .arg(S::en()
                                  .addressChangeWarning.arg(held.value(kModbusAddressParameter))
                                  .arg(values.value(kModbusAddressParameter))));
    // Example: an assignment that sets a parameter to the value the board already holds leaves
    // values equal to held, so nothing is written and the status is success.
    if (values == held) {
        context.print(QStringLiteral("the board holds these values already; nothing was written\n"));
        co_return kExitSuccess;
    }
    // The full block is written, not only the changed registers; writeVerified reads it back and
    // applies the optional recheck.
    co_return co_await writeVerified(context, kSet, values, recheck.value());
}

} // namespace

// set takes no flag and asks no confirmation before writing; the password is the only step between
// the arguments and the write.
LiveCommand setCommand()
{
    return {kSet,
            QStringLiteral("change parameters of a BMS"),
            QStringLiteral(
                "Usage: ohmtrail-cli set --device ID [--recheck SECONDS] [--lang en|zh] INDEX=VALUE...\n"
                "\n"
                "Reads the parameter block, changes the given parameters and prints each as\n"
                "\"[INDEX] name: new value (was old value)\". When anything changes, it writes the\n"
                "whole block back as the app's settings page does, reads it again and compares\n"
                "every register with what was sent.\n"
                "\n"
                "INDEX is the parameter's index (0..76, as params prints it). VALUE is the value as\n"
                "the app shows it, e.g. 3.65 for a threshold of 3.650 V or 500 for a delay of 500 ms;\n"
                "it is converted as the app's edit dialog converts it. Switches take on, off, 1 or 0.\n"
                "\n"
                "The administrator password (the app's adminPassword setting) is read from the\n"
                "environment variable OHMTRAIL_ADMIN_PASSWORD, else asked for on the terminal.\n"
                "While the saved password could not be read (a damaged or unreadable settings\n"
                "file), nothing is written until 'ohmtrail-cli password' sets a new one.\n"
                "\n"
                "  --device ID          the device's identifier, as scan prints it\n"
                "  --recheck SECONDS    after a verified write, wait this long (1..3600) and read\n"
                "                       the block once more: fails when the board changed anything back;\n"
                "                       \"written and verified\" is printed only once the recheck holds\n"
                "  --lang en|zh         language of the names (default: the app's saved language,\n"
                "                       else the system's language (LANG), else Chinese)\n"
                "\n"
                "Exit status: 0 written and verified (or nothing to write), 1 the link or a read\n"
                "failed, 2 bad input (arguments, or a wrong password), 3 the board did not take\n"
                "what was written (it refused the write, or the read-back or the recheck differs;\n"
                "each such parameter is listed with the value sent and the value held)."),
            {QStringLiteral("device"), QStringLiteral("lang"), QStringLiteral("recheck")},
            {},
            runSet,
            {.autoConnect = false, .polling = false, .signalStrength = false},
            // Writes and commands join the history's audit trail, as the window's do.
            [](const CommandLine &) { return HistoryRecording::AsSetting; }};
}
