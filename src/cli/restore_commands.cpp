/*
 * Implements the `diff` and `restore` live commands, which share one path. Each checks the device,
 * FILE and the language, then reads the backup file. compareWithBoard then opens the link, reads
 * the parameter block and lists the registers that differ from the file. diff prints the
 * differences and makes them its exit status. restore also parses --recheck, asks for the
 * administrator password before touching the link, confirms on the terminal unless --yes is given,
 * and passes the file's full register list to writeVerified. A Comparison carries the result; its
 * exitCode is set when a step already failed and the caller must return it.
 */
#include "cli/link_opening.h"
#include "cli/parameter_reading.h"
#include "cli/parameter_safety.h"
#include "cli/terminal.h"
#include "core/async/async.h"
#include "core/l10n/strings.h"
#include "core/log/printable_text.h"
#include "live_commands.h"

namespace {

const QString kDiff = QStringLiteral("diff");
const QString kRestore = QStringLiteral("restore");

// What both commands start from: the file, and the board's block with its serials.
struct Comparison
{
    // The parsed backup, moved in; its registers are what restore writes.
    ParameterBackup file;
    // The block as read from the board, in register order.
    QList<std::uint16_t> board;
    QList<ParameterChange> changes; // from: the board's value, to: the file's
    std::optional<int> exitCode;    // set when the command ends here
};

// Exactly one positional argument is accepted. The usage error is printed here, and nullopt tells
// the caller to end with kExitUsage.
std::optional<QString> fileArgument(const CommandLine &line, LiveContext &context, const QString &command)
{
    if (line.positional.size() != 1) {
        liveUsageError(context, command,
                       line.positional.isEmpty() ? QStringLiteral("missing FILE")
                                                 : QStringLiteral("%1 takes one FILE").arg(command));
        return std::nullopt;
    }
    return line.positional.first();
}

QFuture<Comparison> compareWithBoard(LiveContext &context, QString command, QString device,
                                     ParameterBackup file)
{
    // The file is moved into the result first, so it is returned on the failure paths too.
    Comparison result{std::move(file), {}, {}, std::nullopt};
    const QString problem = co_await openLink(context, device);
    if (!problem.isEmpty()) {
        result.exitCode = liveFailure(context, command, problem);
        co_return result;
    }
    // A read without parameters ends the command, with the read's own error text.
    const ParameterRead read = co_await readParameterBlock(context);
    if (!read.parameters) {
        result.exitCode =
            liveFailure(context, command, QStringLiteral("cannot read the parameters: %1").arg(read.error));
        co_return result;
    }
    result.board = read.parameters->registers();
    result.changes = parameterChanges(result.board, result.file.registers);
    // The status read only feeds the other-board note. When it fails or the serials match, nothing
    // is said and the comparison stands.
    if (const std::optional<BmsOverview> overview = co_await readStatusRecord(context);
        overview && result.file.isFromOtherBoard(overview->bmsSn(), overview->packSn())) {
        // The note always uses the English text, and printableText on all four serials. It goes
        // through warn, so the printed output holds only the change lines.
        context.warn(QStringLiteral("note: %1\n")
                         .arg(S::en().otherBoardWarning.arg(
                             printableText(result.file.bmsSerial), printableText(result.file.packSerial),
                             printableText(overview->bmsSn()), printableText(overview->packSn()))));
    }
    co_return result;
}

// A bad file is bad input: exit 2, without the pointer to the help (the arguments were right).
int badFile(LiveContext &context, const QString &command, const QString &message)
{
    // The message reads "<program> <command>: <message>".
    context.warn(QStringLiteral("%1 %2: %3\n").arg(QString::fromLatin1(kProgramName), command, message));
    return kExitUsage;
}

// Checks the device, FILE and language, then reads the file; each failure is a usage status before
// any link is opened.
QFuture<int> runDiff(CommandLine line, LiveContext &context)
{
    const std::optional<QString> device = requireDevice(line, context, kDiff);
    if (!device)
        co_return kExitUsage;
    const std::optional<QString> path = fileArgument(line, context, kDiff);
    if (!path)
        co_return kExitUsage;
    if (!applyLiveLanguage(line, context, kDiff))
        co_return kExitUsage;
    ParameterBackupRead file = readBackupFile(*path);
    if (!file.backup)
        co_return badFile(context, kDiff, file.error);

    const Comparison comparison = co_await compareWithBoard(context, kDiff, *device, std::move(*file.backup));
    if (comparison.exitCode)
        co_return *comparison.exitCode;
    // diff's status works as a comparison: success only when no register differs.
    if (comparison.changes.isEmpty())
        co_return kExitSuccess;
    context.print(changeLines(comparison.changes, QStringLiteral("board"), QStringLiteral("file")));
    // The differences are printed, then reported as kExitFailure, though no step went wrong.
    co_return kExitFailure;
}

// The password check comes after every local check and before the link is opened. A bad argument
// or file is thus reported without a password prompt, and a refused password never reaches the
// board.
QFuture<int> runRestore(CommandLine line, LiveContext &context)
{
    const std::optional<QString> device = requireDevice(line, context, kRestore);
    if (!device)
        co_return kExitUsage;
    const std::optional<QString> path = fileArgument(line, context, kRestore);
    if (!path)
        co_return kExitUsage;
    if (!applyLiveLanguage(line, context, kRestore))
        co_return kExitUsage;
    // parseRecheck gives the optional --recheck seconds; an error here is a usage error.
    const Parsed<std::optional<int>> recheck = parseRecheck(line);
    if (!recheck.ok())
        co_return liveUsageError(context, kRestore, recheck.error());
    ParameterBackupRead file = readBackupFile(*path);
    if (!file.backup)
        co_return badFile(context, kRestore, file.error);
    // requireAdminPassword gives a status only when it refuses, and that status is returned
    // unchanged.
    if (const std::optional<int> refused = requireAdminPassword(context, kRestore))
        co_return *refused;

    const Comparison comparison =
        co_await compareWithBoard(context, kRestore, *device, std::move(*file.backup));
    if (comparison.exitCode)
        co_return *comparison.exitCode;
    // A block that already matches writes nothing and succeeds, naming the file as the user gave
    // it.
    if (comparison.changes.isEmpty()) {
        context.print(
            QStringLiteral("the board holds the values of %1 already; nothing was written\n").arg(*path));
        co_return kExitSuccess;
    }
    context.print(changeLines(comparison.changes, QStringLiteral("board"), QStringLiteral("file")));
    // The address warning appears when the first listed change is the Modbus address parameter,
    // showing its board and file values.
    if (comparison.changes.first().index == kModbusAddressParameter)
        context.warn(QStringLiteral("warning: %1\n")
                         .arg(S::en()
                                  .addressChangeWarning.arg(comparison.changes.first().from)
                                  .arg(comparison.changes.first().to)));

    // Only "y" or "yes", trimmed and in any case, goes on to the write. With no terminal and no
    // --yes the command fails.
    if (!line.flag(QStringLiteral("yes"))) {
        const TerminalAnswer answer =
            context.terminal.readLine(QStringLiteral("Write %1 changed parameter(s) to the board? [y/N] ")
                                          .arg(comparison.changes.size()));
        if (answer.kind == TerminalAnswer::Kind::Interrupted)
            co_return kExitInterrupted;
        if (answer.kind == TerminalAnswer::Kind::NoTerminal)
            co_return liveFailure(
                context, kRestore,
                QStringLiteral("restore needs a confirmation: no terminal to ask on, and no --yes"));
        const QString reply = answer.text.trimmed().toLower();
        if (reply != QLatin1String("y") && reply != QLatin1String("yes"))
            co_return liveFailure(context, kRestore, QStringLiteral("not confirmed; nothing was written"));
    }
    // The file's whole register list is written, not only the changed registers. writeVerified
    // reads it back and applies the optional recheck delay.
    co_return co_await writeVerified(context, kRestore, comparison.file.registers, recheck.value());
}

// Appended to the help texts of both commands.
const QString kFileFormatHelp = QStringLiteral(
    "FILE is a parameter file as `ohmtrail-cli params --json` prints it or the app's \"Save to File...\"\n"
    "writes it: the format name and version and 77 register values (0..65535) are checked.");

} // namespace

// diff takes no flag and passes no session settings or history mode, unlike restore, which writes
// and so records as a setting.
LiveCommand diffCommand()
{
    return {
        kDiff,
        QStringLiteral("compare the parameters of a BMS with a saved file"),
        QStringLiteral("Usage: ohmtrail-cli diff --device ID [--lang en|zh] FILE\n"
                       "\n"
                       "Reads the parameter block and prints each parameter whose value on the board\n"
                       "differs from FILE: index, name, board value, file value and unit, after a\n"
                       "header line. A file saved from another board (other serial numbers) is noted\n"
                       "on stderr.\n"
                       "\n") +
            kFileFormatHelp +
            QStringLiteral("\n"
                           "\n"
                           "  --device ID    the device's identifier, as scan prints it\n"
                           "  --lang en|zh   language of the names (default: the app's saved language,\n"
                           "                 else the system's language (LANG), else Chinese)\n"
                           "\n"
                           "Exit status: 0 when nothing differs, 1 when something differs (or the link or\n"
                           "the read failed), 2 for a bad file or bad arguments."),
        {QStringLiteral("device"), QStringLiteral("lang")},
        {},
        runDiff};
}

// recheck joins device and lang as an option with a value. The session does not connect or poll by
// itself, because runRestore opens the link only after its checks.
LiveCommand restoreCommand()
{
    return {kRestore,
            QStringLiteral("write a saved parameter file back to a BMS, verified"),
            QStringLiteral(
                "Usage: ohmtrail-cli restore --device ID [--yes] [--recheck SECONDS] [--lang en|zh] FILE\n"
                "\n"
                "Reads the parameter block, prints the parameters that differ from FILE as diff\n"
                "does, asks for confirmation (unless --yes), writes the file's values when\n"
                "anything differs, reads the block back and compares every register.\n"
                "\n") +
                kFileFormatHelp +
                QStringLiteral(
                    "\n"
                    "The administrator password is needed as for set (OHMTRAIL_ADMIN_PASSWORD,\n"
                    "else asked for on the terminal; refused while the saved one could not be read,\n"
                    "until 'ohmtrail-cli password' sets a new one).\n"
                    "\n"
                    "  --device ID          the device's identifier, as scan prints it\n"
                    "  --yes                do not ask for confirmation\n"
                    "  --recheck SECONDS    after a verified write, wait this long (1..3600) and read\n"
                    "                       the block once more: fails when the board changed back;\n"
                    "                       \"written and verified\" is printed only once it holds\n"
                    "  --lang en|zh         language of the names\n"
                    "\n"
                    "Exit status: 0 written and verified (or nothing to write), 1 the link or a read\n"
                    "failed (or not confirmed), 2 a bad file, bad arguments or a wrong password,\n"
                    "3 the board did not take what was written (refused, or the read-back or recheck\n"
                    "differs; each such parameter is listed with the value sent and the value held)."),
            {QStringLiteral("device"), QStringLiteral("lang"), QStringLiteral("recheck")},
            {QStringLiteral("yes")},
            runRestore,
            {.autoConnect = false, .polling = false, .signalStrength = false},
            // Writes and commands join the history's audit trail, as the window's do.
            [](const CommandLine &) { return HistoryRecording::AsSetting; }};
}
