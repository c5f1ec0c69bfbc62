/*
 * Builds the top-level help text and dispatches a command line to the matching CliCommand.
 * programUsage lists plain commands, then live commands and `more` with the program options, all
 * aligned in one column. runCli picks the command by its first argument and parses the rest with
 * that command's own option lists. It answers --help itself, then calls the command's run with the
 * parsed line and context.
 */
#include "cli_dispatch.h"

#include "cli/program_options.h"

#include <algorithm>

QString programUsage(const QList<CliCommand> &commands, const QList<LiveCommand> &live,
                     const QList<std::pair<QString, QString>> &more)
{
    // The widest name across all three lists sets the column, e.g. names "bridge" and "history"
    // give width 7, so every summary starts at the same place.
    qsizetype width = 0;
    for (const CliCommand &command : commands)
        width = std::max(width, command.name.size());
    for (const LiveCommand &command : live)
        width = std::max(width, command.name.size());
    for (const auto &command : more)
        width = std::max(width, command.first.size());

    QString text = QStringLiteral("Usage: ohmtrail-cli COMMAND [ARGUMENT...]\n");
    // The live-command usage line, the live section and the program options appear only when there
    // are live commands.
    if (!live.isEmpty())
        text += QStringLiteral(
            "       ohmtrail-cli [--simulate [--sim-...]] [--verbose] LIVE-COMMAND [ARGUMENT...]\n");
    text += QStringLiteral("\n"
                           "Tools for the Ohmtrail BMS protocol (Modbus RTU, slave 0xFE).\n"
                           "\n"
                           "Commands:\n");
    for (const CliCommand &command : commands)
        text += QStringLiteral("  %1  %2\n").arg(command.name.leftJustified(width), command.summary);
    if (!live.isEmpty()) {
        text += QStringLiteral("\nLive commands (over Bluetooth, or with --simulate a virtual BMS):\n");
        for (const LiveCommand &command : live)
            text += QStringLiteral("  %1  %2\n").arg(command.name.leftJustified(width), command.summary);
        for (const auto &[name, summary] : more)
            text += QStringLiteral("  %1  %2\n").arg(name.leftJustified(width), summary);
        text += u'\n' + programOptionsUsage() + u'\n';
    }
    text += QStringLiteral("\nRun 'ohmtrail-cli COMMAND --help' for the arguments of a command.\n");
    // The live variant adds exit 1 for a failed live command.
    text +=
        live.isEmpty()
            ? QStringLiteral("Exit status: 0 on success, 2 for bad usage or bad input (message on stderr).")
            : QStringLiteral("Exit status: 0 on success, 1 when a live command fails, 2 for bad usage or\n"
                             "bad input (messages on stderr).");
    return text;
}

CliResult runCli(const QStringList &arguments, const CliContext &context, const QList<CliCommand> &commands)
{
    // With no arguments the help goes to stderr with exit 2, leaving stdout empty.
    if (arguments.isEmpty())
        return CliResult{kExitUsage, {}, programUsage(commands).toUtf8() + '\n'};
    const QString &name = arguments.first();
    if (name == QLatin1String("--help") || name == QLatin1String("-h"))
        return printed(programUsage(commands));

    const auto command = std::find_if(commands.cbegin(), commands.cend(),
                                      [&name](const CliCommand &c) { return c.name == name; });
    if (command == commands.cend()) {
        // A leading '-' is reported as an option, e.g. "--foo" gives "unknown option '--foo'".
        const QString what = name.startsWith(u'-') ? QStringLiteral("option") : QStringLiteral("command");
        return usageError({}, QStringLiteral("unknown %1 '%2'").arg(what, name));
    }

    // The arguments after the name are parsed against that command's own value and flag options.
    const Parsed<CommandLine> line =
        parseCommandLine(arguments.mid(1), command->valueOptions, command->flagOptions);
    if (!line.ok())
        return usageError(command->name, line.error());
    // --help prints the command's usage without running it.
    if (line.value().help)
        return printed(command->usage);
    return command->run(line.value(), context);
}
