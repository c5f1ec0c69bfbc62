/*
 * Implements the params command: it checks the options, opens the link to the device, reads the
 * parameter block and prints it. The output is text, or with --json a backup document. Only the
 * JSON form makes the extra status read, whose serial numbers go into the backup.
 */
#include "cli/link_opening.h"
#include "cli/parameter_reading.h"
#include "cli/parameter_safety.h"
#include "cli/parameter_text.h"
#include "core/async/async.h"
#include "live_commands.h"

#include <QJsonDocument>

namespace {

const QString kParams = QStringLiteral("params");

QFuture<int> runParams(CommandLine line, LiveContext &context)
{
    // Without a device the command stops with the usage status and prints no further message here.
    const std::optional<QString> device = requireDevice(line, context, kParams);
    if (!device)
        co_return kExitUsage;
    if (!line.positional.isEmpty())
        co_return liveUsageError(context, kParams, QStringLiteral("params takes no arguments"));
    // The language is set before the link opens, so names come out in it.
    if (!applyLiveLanguage(line, context, kParams))
        co_return kExitUsage;

    // An empty problem text means the link is open.
    const QString problem = co_await openLink(context, *device);
    if (!problem.isEmpty())
        co_return liveFailure(context, kParams, problem);
    // A read failure, like a link problem, exits through liveFailure with the English reason.
    const ParameterRead read = co_await readParameterBlock(context);
    if (!read.parameters)
        co_return liveFailure(context, kParams, read.error);
    if (!line.flag(QStringLiteral("json"))) {
        context.output.out(parametersAsText(*read.parameters));
        co_return kExitSuccess;
    }
    // The serial numbers let a restore tell whether the file comes from this board.
    const std::optional<BmsOverview> overview = co_await readStatusRecord(context);
    const ParameterBackup backup = backupOf(context, read.parameters->registers(), overview);
    // Compact JSON followed by a newline puts one document on each line.
    context.output.out(QJsonDocument(backup.toJson()).toJson(QJsonDocument::Compact) + '\n');
    co_return kExitSuccess;
}

} // namespace

// The options device and lang take values; json is a flag.
LiveCommand paramsCommand()
{
    return {kParams,
            QStringLiteral("read the parameter block of a BMS"),
            QStringLiteral("Usage: ohmtrail-cli params --device ID [--json] [--lang en|zh]\n"
                           "\n"
                           "Connects to the BMS, reads its 77 parameters as the app's settings page does\n"
                           "(up to three attempts, 2 s apart) and prints them by category: index, name,\n"
                           "value and unit.\n"
                           "\n"
                           "  --device ID    the device's identifier, as scan prints it\n"
                           "  --json         one line of JSON, the parameter file that restore and diff\n"
                           "                 read (so `params --json > FILE` is a backup): format and\n"
                           "                 version, time, programVersion, device {id, name}, bmsSerial,\n"
                           "                 packSerial (from one status read), registers (77 values) and\n"
                           "                 parameters (index, name, category, text, unit)\n"
                           "  --lang en|zh   language of the names (default: the app's saved language,\n"
                           "                 else the system's language (LANG), else Chinese)"),
            {QStringLiteral("device"), QStringLiteral("lang")},
            {QStringLiteral("json")},
            runParams};
}
