/*
 * Parses the status command's line into StatusWatch options, checks that the flags fit together,
 * opens the link to the requested device and hands over to a StatusWatch whose exit status becomes
 * the command's. statusCommand() registers the command with its name, help text, accepted options
 * and flags, runStatus as the entry point, the live services it needs and the rule that turns
 * history recording on. Every usage check in runStatus comes before openLink, so a bad line is
 * turned away without touching the device.
 */
#include "cli/integer_argument.h"
#include "cli/link_opening.h"
#include "cli/status_watch.h"
#include "core/async/async.h"
#include "live_commands.h"

#include <limits>

namespace {

// The command's name, used both as the registered name and as the command passed to every usage
// and failure report.
const QString kStatus = QStringLiteral("status");

// Checks run in a fixed order and the first problem found is the one reported: device, stray
// arguments, output format, the flags that need --watch, the count, then the language; only after
// all of them is the link opened.
QFuture<int> runStatus(CommandLine line, LiveContext &context)
{
    const std::optional<QString> device = requireDevice(line, context, kStatus);
    if (!device)
        co_return kExitUsage;
    if (!line.positional.isEmpty())
        co_return liveUsageError(context, kStatus, QStringLiteral("status takes no arguments"));
    // Neither flag gives Text; both together give nullopt.
    const std::optional<StatusFormat> format = statusFormatFromFlags(line.flag("json"), line.flag("csv"));
    if (!format)
        co_return liveUsageError(context, kStatus, QStringLiteral("--json and --csv exclude each other"));
    // A single read prints one answer: count 1 makes the watch finish after the first, and --watch
    // alone decides whether it follows.
    StatusWatch::Options options{*format, 1, line.flag("watch")};
    // Checked on follow before the count is touched, so --record without --watch is refused
    // whatever else is given.
    if (line.flag("record") && !options.follow)
        co_return liveUsageError(context, kStatus, QStringLiteral("--record goes with --watch"));
    // Following without --count has no limit: 0 makes StatusWatch go on until interrupted or the
    // link gives up.
    if (options.follow)
        options.count = 0;
    if (const std::optional<QString> count = line.option("count")) {
        if (!options.follow)
            co_return liveUsageError(context, kStatus, QStringLiteral("--count goes with --watch"));
        // The range starts at 1, so "--count 0" is refused rather than read as unlimited, and it
        // stops at the largest int so the cast below cannot overflow.
        const Parsed<qint64> parsed =
            parseIntegerInRange(*count, 1, std::numeric_limits<int>::max(), QStringLiteral("--count"));
        if (!parsed.ok())
            co_return liveUsageError(context, kStatus, parsed.error());
        options.count = int(parsed.value());
    }
    if (!applyLiveLanguage(line, context, kStatus))
        co_return kExitUsage;

    // An empty string means the link is open; any other text is reported as a failure, not as bad
    // usage.
    const QString problem = co_await openLink(context, *device);
    if (!problem.isEmpty())
        co_return liveFailure(context, kStatus, problem);
    // The watch lives in the coroutine frame, which stays suspended at the co_await below, so it
    // outlives its own future and every connection it made.
    StatusWatch watch(context, kStatus, options);
    co_return co_await watch.run();
}

} // namespace

LiveCommand statusCommand()
{
    return {
        kStatus,
        QStringLiteral("read the live status of a BMS"),
        QStringLiteral(
            "Usage: ohmtrail-cli status --device ID [--watch [--count N] [--record]] [--json|--csv]\n"
            "                           [--lang en|zh]\n"
            "\n"
            "Connects to the BMS and prints one answer to the status read: the values of the\n"
            "overview and detail screens.\n"
            "\n"
            "  --device ID     the device's identifier, as scan prints it\n"
            "  --watch         go on reading once a second until interrupted (Ctrl-C); a lost\n"
            "                  link is reconnected as the app does it\n"
            "  --count N       with --watch: stop after N answers\n"
            "  --record        with --watch: keep every answer, the link's events and the\n"
            "                  alarms in the history file, as the window does (see\n"
            "                  --history-file below)\n"
            "  --json          one line of JSON per answer: {\"time\", \"overview\", \"detail\",\n"
            "                  \"link\"}, the records as the decode command writes them and the\n"
            "                  link's figures (below)\n"
            "  --csv           a header, then one row per answer: the time, every field, the\n"
            "                  flags as 1/0, temperatures and cell voltages in numbered columns,\n"
            "                  then the link's figures as linkState, linkUuidGroup, ...\n"
            "  --lang en|zh    language of labels and texts (default: the app's saved language,\n"
            "                  else the system's language (LANG), else Chinese)\n"
            "\n"
            "The link's figures: state (connected, waiting-for-answer, connecting, lost,\n"
            "not-answering, disconnected, adapter-off), uuidGroup (the serial bridge make,\n"
            "1..4), payloadSize (bytes per written chunk), rssi (dBm, the latest reading) and\n"
            "rssiAgeMs, lastAnswerAgeMs (since the latest valid answer), requests, answers and\n"
            "rejected (frames of a wrong length or function) over the last 5 minutes,\n"
            "reconnects and longestOutageMs since the program started, joined (answers that\n"
            "came in several notifications) and piecesDropped (notifications of an answer\n"
            "that never came whole) over the last 5 minutes; null (JSON) or empty (CSV)\n"
            "where not known.\n"
            "\n"
            "Exit status: 0 when everything asked for was printed (an interrupted --watch\n"
            "included), 1 when the adapter is off, the device cannot be linked or does not\n"
            "answer, or the history of --record cannot be written at the start, 2 for bad\n"
            "usage, 3 when --record lost readings or the history stopped during the run\n"
            "(stderr says how many readings were kept and lost)."),
        {QStringLiteral("device"), QStringLiteral("count"), QStringLiteral("lang")},
        {QStringLiteral("watch"), QStringLiteral("json"), QStringLiteral("csv"), QStringLiteral("record")},
        runStatus,
        {.autoConnect = true, .polling = true, .signalStrength = true},
        [](const CommandLine &line) {
            // Recording is asked for only when both flags are present, the same pairing runStatus
            // insists on, so a lone --record is refused there instead of being recorded.
            return line.flag(QStringLiteral("record")) && line.flag(QStringLiteral("watch"))
                       ? HistoryRecording::Asked
                       : HistoryRecording::Off;
        }};
}
