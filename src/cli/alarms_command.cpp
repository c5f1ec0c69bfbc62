/*
 * Defines the CLI "alarms" command. runAlarms checks the device, the positional arguments, --count
 * and --lang, then connects a printer to the session's AlarmLog before opening the link, so each
 * event added while the StatusWatch polls is printed as a text line or as compact JSON. The watch
 * prints no status answers of its own; its result becomes the exit code. alarmsCommand bundles the
 * name, summary, help, accepted options and flags, the coroutine and the link settings, and marks
 * the command as one that watches alarms.
 */
#include "cli/integer_argument.h"
#include "cli/link_opening.h"
#include "cli/status_watch.h"
#include "core/alarms/alarm_log.h"
#include "core/async/async.h"
#include "live_commands.h"

#include <QDateTime>
#include <QJsonDocument>
#include <limits>

namespace {

const QString kAlarms = QStringLiteral("alarms");

// "2026-01-01T12:00:35.950+00:00  raised   Cell 7 at 3.670 V is above 3.600 V": local time with its offset.
QString alarmLine(const AlarmEvent &event)
{
    const QDateTime local = QDateTime::fromMSecsSinceEpoch(event.timeMs);
    // Converting to the time's own UTC offset makes the ISO string end in an explicit offset such
    // as "+00:00" instead of a bare local time.
    const QString time = local.toOffsetFromUtc(local.offsetFromUtc()).toString(Qt::ISODateWithMs);
    // The state name is padded to 7 characters, so "raised" gains one space and the texts line up
    // in a column.
    return QStringLiteral("%1  %2  %3\n").arg(time, alarmStateName(event.state).leftJustified(7), event.text);
}

QFuture<int> runAlarms(CommandLine line, LiveContext &context)
{
    const std::optional<QString> device = requireDevice(line, context, kAlarms);
    if (!device)
        co_return kExitUsage;
    if (!line.positional.isEmpty())
        co_return liveUsageError(context, kAlarms, QStringLiteral("alarms takes no arguments"));
    // The count starts at 0 and is replaced below only when --count is given.
    StatusWatch::Options options{StatusFormat::Text, 0, true};
    options.printAnswers = false;
    if (const std::optional<QString> count = line.option("count")) {
        // The range runs from 1 to the largest int, so the int cast below cannot truncate, and a
        // count of 0 is rejected.
        const Parsed<qint64> parsed =
            parseIntegerInRange(*count, 1, std::numeric_limits<int>::max(), QStringLiteral("--count"));
        if (!parsed.ok())
            co_return liveUsageError(context, kAlarms, parsed.error());
        options.count = int(parsed.value());
    }
    if (!applyLiveLanguage(line, context, kAlarms))
        co_return kExitUsage;
    // Without an alarm log in this session, the command fails before any link is opened.
    if (!context.alarms)
        co_return liveFailure(context, kAlarms, QStringLiteral("no alarm monitor runs in this session"));

    const bool json = line.flag("json");
    // The printer exists only as the connection's context: the connection lasts as long as this
    // coroutine frame, and events added after the command finishes are not printed.
    QObject printer;
    QObject::connect(context.alarms, &AlarmLog::added, &printer, [&context, json](const AlarmEvent &event) {
        if (json)
            context.output.out(QJsonDocument(alarmEventToJson(event)).toJson(QJsonDocument::Compact) + '\n');
        else
            context.print(alarmLine(event));
    });
    // The printer is already connected, so alarms added while the link opens are printed too.
    const QString problem = co_await openLink(context, *device);
    if (!problem.isEmpty())
        co_return liveFailure(context, kAlarms, problem);
    StatusWatch watch(context, kAlarms, options);
    co_return co_await watch.run();
}

} // namespace

LiveCommand alarmsCommand()
{
    LiveCommand command{
        kAlarms,
        QStringLiteral("watch a BMS and print its alarms as they are raised and cleared"),
        QStringLiteral(
            "Usage: ohmtrail-cli alarms --device ID [--count N] [--json] [--lang en|zh]\n"
            "\n"
            "Connects to the BMS, reads its status once a second and its protection parameters\n"
            "after each connect, and prints every alarm when it is raised and when it is cleared,\n"
            "once per episode. A lost link is reconnected as the app does it.\n"
            "\n"
            "Watched, each with its own episodes per cell or sensor:\n"
            "  cell-overvoltage, cell-undervoltage  each cell against the board's cell over- and\n"
            "                  under-voltage thresholds, 50 mV inside them\n"
            "  cell-spread     highest less lowest cell against the voltage-difference threshold\n"
            "                  less 50 mV\n"
            "  cell-overtemperature, cell-undertemperature  the cell sensors (temperatures 2 to 4)\n"
            "                  against the lower charge/discharge over-temperature threshold less 3 °C\n"
            "                  and the higher under-temperature threshold plus 3 °C\n"
            "  mos-overtemperature  the MOS sensor against its threshold less 3 °C\n"
            "  low-soc         the state of charge below 20 %\n"
            "  protection      the BMS raising any protection (levels 1 to 3), at once\n"
            "  link-lost       no valid status answer for 10 s while linked, or a drop not\n"
            "                  repaired within 30 s; cleared by the next valid answer\n"
            "A value condition is raised after it has held for 5 s and cleared after the value has\n"
            "been back by 20 mV, 2 °C or 2 % for 5 s. Thresholds from the board wait until its\n"
            "parameters have been read. The settings file changes all of this (README: Alarms).\n"
            "\n"
            "  --device ID     the device's identifier, as scan prints it\n"
            "  --count N       stop after N status answers (default: until interrupted, Ctrl-C)\n"
            "  --json          one line of JSON per event: {\"time\", \"device\", \"kind\", \"state\",\n"
            "                  \"cell\" or \"sensor\" where there is one, \"value\", \"threshold\",\n"
            "                  \"text\"}; time in UTC\n"
            "  --lang en|zh    language of the texts (default: the app's saved language, else\n"
            "                  the system's language (LANG), else Chinese)\n"
            "\n"
            "Without --json each event is one line: the local time, raised or cleared, the text.\n"
            "\n"
            "Exit status: 0 when the answers asked for came (an interrupted run included), 1 when\n"
            "the adapter is off, the device cannot be linked, does not answer, or the link stays\n"
            "lost for 60 s, 2 for bad usage."),
        {QStringLiteral("device"), QStringLiteral("count"), QStringLiteral("lang")},
        {QStringLiteral("json")},
        runAlarms,
        {.autoConnect = true, .polling = true, .signalStrength = false},
    };
    // Set after the brace initialisation, outside the field list above.
    command.watchesAlarms = true;
    return command;
}
