/*
 * Runs the history command. It opens a history store through the context and prints one of three
 * listings: the boards, the events, or rows of readings at the raw, minute or hour tier, as
 * aligned text, CSV or one JSON object per line. runHistory checks the arguments in a fixed order
 * before it opens anything. After each read, the listings ask the store again whether it is still
 * enabled, and they turn its problem into an exit status of 1. CSV and JSON rows are handed to
 * context.writeOut in pieces as they arrive. Text rows are all collected first, because their
 * column widths depend on every row.
 */
#include "cli/cli_command.h"
#include "cli/history_time.h"
#include "core/history/history_csv.h"
#include "core/history/history_span.h"
#include "core/l10n/number_format.h"
#include "core/l10n/strings.h"
#include "core/output/json_value.h"
#include "core/output/status_format.h"
#include "core/output/text_columns.h"
#include "offline_commands.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <limits>
#include <utility>

namespace {

const QString kHistory = QStringLiteral("history");
// When --from or --to is not given, these two values stand for an open end. listRows also tests
// for them to tell whether a bound came from the user.
constexpr qint64 kEarliest = std::numeric_limits<qint64>::min();
constexpr qint64 kLatest = std::numeric_limits<qint64>::max();
// The most rows --tier auto gives for a span of 1 Hz readings.
constexpr qint64 kAutoRows = 5000;
// CSV and JSON rows go out in pieces of about this size as they are read.
constexpr qsizetype kOutputPiece = 16 * 1024;

// As the history's CSV writes times: ISO 8601 in UTC with milliseconds.
QString timeText(qint64 timeMs)
{
    return QDateTime::fromMSecsSinceEpoch(timeMs, Qt::UTC).toString(Qt::ISODateWithMs);
}

CliResult failure(const QString &message)
{
    // The exit status is 1, the output part is empty, and the message goes in the third part as
    // one line: the program name, "history", then the message.
    return CliResult{
        1,
        {},
        QStringLiteral("%1 %2: %3\n").arg(QString::fromLatin1(kProgramName), kHistory, message).toUtf8()};
}

std::optional<HistoryTier> tierNamed(const QString &name, bool &automatic)
{
    // "auto" sets automatic and still returns nullopt. The caller uses the flag to tell auto apart
    // from an unknown name, and the nullopt tier is then chosen later in listRows.
    automatic = name == QLatin1String("auto");
    if (name == QLatin1String("raw"))
        return HistoryTier::Raw;
    if (name == QLatin1String("minute"))
        return HistoryTier::Minute;
    if (name == QLatin1String("hour"))
        return HistoryTier::Hour;
    return std::nullopt;
}

// --- JSON ------------------------------------------------------------------------------------------

JsonValue numbers(const QList<double> &values)
{
    JsonArray array;
    for (const double value : values)
        array.emplace_back(value);
    return array;
}

JsonObject sampleFields(const HistorySample &s)
{
    // The JSON names differ from the sample's members: packVoltage is written as totalVoltage and
    // remainingAh as capacity. The protection and status words are written as plain integers.
    return {{"totalVoltage", s.packVoltage},
            {"totalCurrent", s.current},
            {"soc", s.soc},
            {"capacity", s.remainingAh},
            {"temperatures", numbers(s.temperatures)},
            {"cellVoltages", numbers(s.cellVoltages)},
            {"protection1", int(s.protection1)},
            {"protection2", int(s.protection2)},
            {"protection3", int(s.protection3)},
            {"statusBits", int(s.statusBits)}};
}

QByteArray rowJson(const HistoryRow &row, HistoryTier tier)
{
    // time always comes first. A raw row puts the fields of its mean sample at the top level,
    // while a minute or hour row nests count, min, mean and max.
    JsonObject object{{"time", timeText(row.startMs)}};
    if (tier == HistoryTier::Raw) {
        const JsonObject fields = sampleFields(row.mean);
        object.insert(object.end(), fields.begin(), fields.end());
    } else {
        object.emplace_back("count", row.count);
        object.emplace_back("min", sampleFields(row.min));
        object.emplace_back("mean", sampleFields(row.mean));
        object.emplace_back("max", sampleFields(row.max));
    }
    // Each row becomes one compact object followed by a newline, so the output can be read one
    // line at a time.
    return JsonValue(std::move(object)).toCompactJson() + '\n';
}

JsonValue fromQJson(const QJsonValue &value)
{
    switch (value.type()) {
    case QJsonValue::Bool:
        return value.toBool();
    case QJsonValue::Double: {
        const double number = value.toDouble();
        // A whole number such as 3.0 is kept as an integer, while 2.5 stays a double.
        if (number == double(qint64(number)))
            return qint64(number);
        return number;
    }
    case QJsonValue::String:
        return value.toString();
    case QJsonValue::Array: {
        JsonArray array;
        for (const QJsonValue &item : value.toArray())
            array.push_back(fromQJson(item));
        return array;
    }
    case QJsonValue::Object: {
        JsonObject object;
        const QJsonObject source = value.toObject();
        for (auto it = source.begin(); it != source.end(); ++it)
            object.emplace_back(it.key(), fromQJson(it.value()));
        return object;
    }
    default:
        // Null and undefined values become the default JsonValue.
        return {};
    }
}

// --- text ------------------------------------------------------------------------------------------

QString table(const QList<QStringList> &rows)
{
    // Rows may differ in length, so widths grows to the longest row, and each entry holds the
    // widest display width seen in its column.
    QList<int> widths;
    for (const QStringList &row : rows)
        for (qsizetype i = 0; i < row.size(); ++i) {
            if (widths.size() <= i)
                widths << 0;
            widths[i] = std::max(widths[i], displayWidth(row[i]));
        }
    QStringList lines;
    for (const QStringList &row : rows) {
        QString line;
        for (qsizetype i = 0; i < row.size(); ++i)
            line += i + 1 < row.size() ? padToWidth(row[i], widths[i] + 2) : row[i];
        lines << line;
    }
    // Every line, including the last, ends with a newline. A table of only the header still prints
    // that one line.
    return lines.join(u'\n') + u'\n';
}

QString lowest(const QList<double> &values, int decimals)
{
    // An empty list of cell voltages or temperatures shows as "-" instead of a number.
    return values.isEmpty() ? QStringLiteral("-")
                            : formatFixed(*std::min_element(values.begin(), values.end()), decimals);
}

QString highest(const QList<double> &values, int decimals)
{
    return values.isEmpty() ? QStringLiteral("-")
                            : formatFixed(*std::max_element(values.begin(), values.end()), decimals);
}

QString rowsText(const QList<HistoryRow> &rows, HistoryTier tier)
{
    // Minute and hour rows get an extra count column. Voltage, current, soc and capacity show the
    // mean, the lowest cell comes from the min sample, and the highest cell and temperature come
    // from the max sample.
    const bool summary = tier != HistoryTier::Raw;
    QStringList header{QStringLiteral("time")};
    if (summary)
        header << QStringLiteral("count");
    header << QStringLiteral("voltage V") << QStringLiteral("current A") << QStringLiteral("soc %")
           << QStringLiteral("capacity Ah") << QStringLiteral("lowest cell V")
           << QStringLiteral("highest cell V") << QStringLiteral("highest temp °C");
    QList<QStringList> lines{header};
    for (const HistoryRow &row : rows) {
        QStringList line{timeText(row.startMs)};
        if (summary)
            line << QString::number(row.count);
        line << formatFixed(row.mean.packVoltage, 2) << formatFixed(row.mean.current, 3)
             << formatFixed(row.mean.soc, 1) << formatFixed(row.mean.remainingAh, 1)
             << lowest(row.min.cellVoltages, 4) << highest(row.max.cellVoltages, 4)
             << highest(row.max.temperatures, 1);
        lines << line;
    }
    return table(lines);
}

// --- the three listings ----------------------------------------------------------------------------

CliResult listDevices(const HistoryStore &store, bool json)
{
    // The store is asked about its state after the read, so a fault during boards() ends in a
    // failure with the store's problem rather than in an empty listing.
    const QList<HistoryBoard> boards = store.boards();
    if (!store.isEnabled())
        return failure(store.problem());
    QByteArray out;
    QList<QStringList> lines{{QStringLiteral("device"), QStringLiteral("name"), QStringLiteral("first"),
                              QStringLiteral("last"), QStringLiteral("readings")}};
    for (const HistoryBoard &board : boards) {
        // JSON prints one object per board at once, while text collects the rows under the header
        // and aligns them at the end.
        if (json)
            out += JsonValue(JsonObject{{"id", board.id},
                                        {"name", board.name},
                                        {"first", timeText(board.firstMs)},
                                        {"last", timeText(board.lastMs)},
                                        {"count", board.count}})
                       .toCompactJson() +
                   '\n';
        else
            lines << QStringList{board.id, board.name, timeText(board.firstMs), timeText(board.lastMs),
                                 QString::number(board.count)};
    }
    // With no boards, the text output is the header line alone.
    if (!json)
        out = table(lines).toUtf8();
    return CliResult{kExitSuccess, out, {}};
}

CliResult listEvents(const HistoryStore &store, const std::optional<QString> &board, qint64 from, qint64 to,
                     bool json)
{
    // The state is checked after the read here as well, before any event is printed.
    const QList<HistoryEvent> events = store.events(board, from, to);
    if (!store.isEnabled())
        return failure(store.problem());
    QByteArray out;
    for (const HistoryEvent &event : events) {
        const QString time = timeText(event.timeMs);
        const QString kind = historyEventKindName(event.kind);
        if (json)
            out += JsonValue(JsonObject{{"time", time},
                                        {"board", event.board},
                                        {"kind", kind},
                                        {"detail", fromQJson(event.detail)}})
                       .toCompactJson() +
                   '\n';
        else
            out += QStringLiteral("%1  %2  %3  ").arg(time, event.board, kind).toUtf8() +
                   QJsonDocument(event.detail).toJson(QJsonDocument::Compact) + '\n';
    }
    return CliResult{kExitSuccess, out, {}};
}

// CSV and JSON rows of any span: written out as they are read when the context can take them so, so that
// memory stays flat; a fault part way ends the command after the rows printed so far.
CliResult streamRows(const HistoryStore &store, const HistoryBoard *board, qint64 from, qint64 to,
                     HistoryTier tier, StatusFormat format, const CliContext &context)
{
    // Only CSV starts with a header. JSON lines need none.
    QByteArray out = format == StatusFormat::Csv ? historyCsvHeader(tier) : QByteArray();
    bool written = true;
    // flush hands the pending bytes to writeOut and leaves out empty. Once a write fails, written
    // stays false and no later flush writes again. Without writeOut, every row stays in out and
    // becomes the command's output.
    const auto flush = [&] {
        if (context.writeOut && !out.isEmpty())
            written = context.writeOut(std::exchange(out, {}));
        return written;
    };
    // With no board, as in an empty history without --device, no rows are read, and CSV prints
    // only its header.
    if (board) {
        store.forEachRow(board->id, from, to, tier, [&](const HistoryRow &row) {
            out += format == StatusFormat::Csv ? historyCsvRow(row, tier) : rowJson(row, tier);
            // The callback returns true while out is under 16 KiB; from then on it returns what
            // the flush gave.
            return out.size() < kOutputPiece || flush();
        });
    }
    // The last flush happens only when writing still works and the store is still enabled. After a
    // store fault, rows still held in out are dropped with the failure, so the rows printed are
    // only those already flushed.
    if (written && store.isEnabled())
        flush();
    // A failed write is reported before a store problem.
    if (!written)
        return failure(S::current().historyOutputFailed);
    if (!store.isEnabled())
        return failure(store.problem());
    // out is empty when writeOut took every row. Without writeOut, it holds all of them.
    return CliResult{kExitSuccess, out, {}};
}

CliResult listRows(const HistoryStore &store, const std::optional<QString> &device, qint64 from, qint64 to,
                   std::optional<HistoryTier> tier, StatusFormat format, const CliContext &context)
{
    const QList<HistoryBoard> boards = store.boards();
    if (!store.isEnabled())
        return failure(store.problem());
    std::optional<HistoryBoard> board;
    if (device) {
        const auto found = std::find_if(boards.cbegin(), boards.cend(),
                                        [&device](const HistoryBoard &b) { return b.id == *device; });
        // An id that is not among the boards is still looked up, through a board built from the id
        // alone, rather than refused.
        board = found == boards.cend() ? HistoryBoard{*device, {}, 0, -1, 0} : *found;
    } else if (boards.size() > 1) {
        QStringList ids;
        for (const HistoryBoard &b : boards)
            ids << b.id;
        return usageError(kHistory,
                          QStringLiteral("the history holds several boards (%1): pick one with --device")
                              .arg(ids.join(QStringLiteral(", "))));
    } else if (boards.size() == 1) {
        // A single board is chosen without --device. With none, board stays empty and no rows are
        // read.
        board = boards.first();
    }
    if (!tier) {
        // An open end is replaced by the board's first or last reading, and the last gets 1 added.
        // For readings at 0 and 3,599,999 ms, the span is 3,600,000 ms.
        const qint64 first = from == kEarliest && board ? board->firstMs : from;
        const qint64 last = to == kLatest && board ? board->lastMs + 1 : to;
        // std::max keeps a reversed span at 0. historyTierFor then picks the tier that gives at
        // most kAutoRows rows.
        tier = historyTierFor(std::max<qint64>(0, last - first), kAutoRows);
    }
    // CSV and JSON are streamed. Text needs every row in hand to size its columns.
    if (format != StatusFormat::Text)
        return streamRows(store, board ? &*board : nullptr, from, to, *tier, format, context);
    // Without a board, the table has only its header.
    const QList<HistoryRow> rows = board ? store.rows(board->id, from, to, *tier) : QList<HistoryRow>();
    if (!store.isEnabled())
        return failure(store.problem());
    return CliResult{kExitSuccess, rowsText(rows, *tier).toUtf8(), {}};
}

CliResult runHistory(const CommandLine &line, const CliContext &context)
{
    if (!line.positional.isEmpty())
        return usageError(kHistory, QStringLiteral("history takes no arguments"));
    const bool events = line.flag(QStringLiteral("events"));
    const bool devices = line.flag(QStringLiteral("devices"));
    const bool csv = line.flag(QStringLiteral("csv"));
    const bool json = line.flag(QStringLiteral("json"));
    if (events && devices)
        return usageError(kHistory, QStringLiteral("--events and --devices exclude each other"));
    const std::optional<StatusFormat> format = statusFormatFromFlags(json, csv);
    if (!format)
        return usageError(kHistory, QStringLiteral("--json and --csv exclude each other"));
    // refuse builds a usage error only when given is true. The whole list is built first, then the
    // first error in it is returned, so "--devices --tier hour --csv" reports only "--tier does
    // not go with --devices".
    const auto refuse = [&](bool given, const QString &option,
                            const QString &listing) -> std::optional<CliResult> {
        if (!given)
            return std::nullopt;
        return usageError(kHistory, QStringLiteral("%1 does not go with %2").arg(option, listing));
    };
    // --json is allowed with every listing, and --from and --to are allowed with --events. Only
    // the pairs listed below are refused.
    const bool hasTier = line.options.contains(QStringLiteral("tier"));
    const bool hasSpan =
        line.options.contains(QStringLiteral("from")) || line.options.contains(QStringLiteral("to"));
    for (const std::optional<CliResult> &refused :
         {refuse(events && hasTier, QStringLiteral("--tier"), QStringLiteral("--events")),
          refuse(events && csv, QStringLiteral("--csv"), QStringLiteral("--events")),
          refuse(devices && hasTier, QStringLiteral("--tier"), QStringLiteral("--devices")),
          refuse(devices && csv, QStringLiteral("--csv"), QStringLiteral("--devices")),
          refuse(devices && hasSpan, QStringLiteral("--from/--to"), QStringLiteral("--devices")),
          refuse(devices && line.options.contains(QStringLiteral("device")), QStringLiteral("--device"),
                 QStringLiteral("--devices"))})
        if (refused)
            return *refused;

    // raw is the default when --tier is absent. "auto" leaves the tier at nullopt, for listRows to
    // choose.
    std::optional<HistoryTier> tier = HistoryTier::Raw;
    if (const std::optional<QString> name = line.option(QStringLiteral("tier"))) {
        bool automatic = false;
        tier = tierNamed(*name, automatic);
        if (!tier && !automatic)
            return usageError(kHistory, QStringLiteral("--tier takes raw, minute, hour or auto"));
    }
    // now is read once, so relative times in --from and --to, such as -24h and now, are measured
    // from the same instant.
    const QDateTime now = context.now();
    qint64 from = kEarliest;
    qint64 to = kLatest;
    if (const std::optional<QString> text = line.option(QStringLiteral("from"))) {
        const Parsed<qint64> parsed = parseHistoryTime(*text, now, QStringLiteral("--from"));
        if (!parsed.ok())
            return usageError(kHistory, parsed.error());
        from = parsed.value();
    }
    if (const std::optional<QString> text = line.option(QStringLiteral("to"))) {
        const Parsed<qint64> parsed = parseHistoryTime(*text, now, QStringLiteral("--to"));
        if (!parsed.ok())
            return usageError(kHistory, parsed.error());
        to = parsed.value();
    }
    // Equal times are refused too, since the span runs from --from up to but not including --to.
    if (from >= to)
        return usageError(kHistory, QStringLiteral("--from must be earlier than --to"));
    std::optional<QString> device = line.option(QStringLiteral("device"));
    if (device) {
        // The id is compared after trimming and upper-casing, so " ab12 " is looked up as "AB12".
        // An id made only of blanks is refused.
        device = device->trimmed().toUpper();
        if (device->isEmpty())
            return usageError(kHistory, QStringLiteral("--device needs an identifier"));
    }
    // The language is applied only after every other argument check has passed.
    const Parsed<QString> language = applyLanguage(line, context);
    if (!language.ok())
        return usageError(kHistory, language.error());

    // --history-file wins over the context's default path. The path stays optional when neither is
    // given, and is passed to openHistory as it is.
    std::optional<QString> path = line.option(QStringLiteral("history-file"));
    if (!path)
        path = context.historyFile;
    // Some contexts provide no way to open a history, and then the command fails with exit status
    // 1.
    if (!context.openHistory)
        return failure(QStringLiteral("no history file can be opened here"));
    const HistoryAccess access = context.openHistory(path);
    // No store means opening failed, and access.problem says why. A store that exists but is
    // disabled reports its own problem. Both end with exit status 1.
    if (!access.store)
        return failure(access.problem);
    if (!access.store->isEnabled())
        return failure(access.store->problem());
    // --devices and --events are checked in that order, and otherwise the rows are listed.
    if (devices)
        return listDevices(*access.store, json);
    if (events)
        return listEvents(*access.store, device, from, to, json);
    return listRows(*access.store, device, from, to, tier, *format, context);
}

} // namespace

CliCommand historyCommand()
{
    // The value options are device, from, to, tier, lang and history-file. The last braced list
    // names the flags that parseCommandLine accepts without a value: events, devices, csv and
    // json.
    return {
        kHistory,
        QStringLiteral("print the kept readings, events or boards of the history file"),
        QStringLiteral(
            "Usage: ohmtrail-cli [--history-file PATH] history [--device ID] [--from TIME] [--to TIME]\n"
            "                    [--tier raw|minute|hour|auto] [--csv|--json] [--lang en|zh]\n"
            "       ohmtrail-cli [--history-file PATH] history --events [--device ID] [--from TIME]\n"
            "                    [--to TIME] [--json]\n"
            "       ohmtrail-cli [--history-file PATH] history --devices [--json]\n"
            "\n"
            "Prints what the window and 'status --watch --record' kept, oldest first.\n"
            "\n"
            "  --history-file PATH  the history file (also before the command); default\n"
            "                 history.sqlite in the app's data folder; always a file name, never\n"
            "                 an SQLite URI. It is only read, never created or changed, also\n"
            "                 while a recorder writes it; a file that is not an Ohmtrail history\n"
            "                 is refused.\n"
            "  --device ID    the board; needed when the file holds more than one\n"
            "  --from TIME    from this time on; TIME is ISO 8601 (2024-05-01, 2024-05-01T08:00,\n"
            "                 2024-05-01T08:00:00+02:00; local time without an offset) or a time\n"
            "                 before now: -30m, -24h, -7d (s, m, h, d); 'now'. A time that does\n"
            "                 not exist (T25:00, T12:61, :60, +25:00, +0100) is refused\n"
            "  --to TIME      before this time; without --from and --to, everything kept\n"
            "  --tier raw     one row per reading (the default)\n"
            "  --tier minute  one row per minute, hour one row per hour: the readings of that\n"
            "                 minute or hour summarised, whether the file keeps them as such rows\n"
            "                 yet or they are made from the readings still kept\n"
            "  --tier auto    the finest of these that gives at most 5000 rows for the span\n"
            "  --csv          a header, then one row per line, in the columns of 'status --csv'\n"
            "                 for what the history keeps: time, totalVoltage, totalCurrent, soc,\n"
            "                 capacity, maxCellVoltage, minCellVoltage, maxVoltageDiff,\n"
            "                 protLevel1..3, sysStatusText, tempCount, temp1..temp8, cellCount,\n"
            "                 cell1..cell32. Minute and hour rows: time is the start of the\n"
            "                 period and the number columns hold the means; then come count (the\n"
            "                 readings in it) and, for every number column X in that order, XMin\n"
            "                 and XMax; the protection and status columns show what was set at\n"
            "                 any moment of the period. Times are UTC.\n"
            "  --json         one JSON object per line: time and the values (minute and hour\n"
            "                 rows: time, count, min, mean, max); protection and status words raw\n"
            "  --events       the events instead: link up, link lost, reconnected, parameter\n"
            "                 writes (registers before, sent, after, outcome), commands sent;\n"
            "                 time, board, kind and detail per line (--json: one object a line)\n"
            "  --devices      the boards in the file, with first and last reading and count\n"
            "  --lang en|zh   language of the protection and status texts and of the messages\n"
            "\n"
            "--csv and --json print rows as they are read, in small memory for any span.\n"
            "\n"
            "Exit status: 0 when printed (nothing kept included), 1 when the history file is\n"
            "missing, cannot be read or is not an Ohmtrail history, or when a fault ended the\n"
            "rows part way, 2 for bad usage."),
        {QStringLiteral("device"), QStringLiteral("from"), QStringLiteral("to"), QStringLiteral("tier"),
         QStringLiteral("lang"), QStringLiteral("history-file")},
        runHistory,
        {QStringLiteral("events"), QStringLiteral("devices"), QStringLiteral("csv"), QStringLiteral("json")}};
}
