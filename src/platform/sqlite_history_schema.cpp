/*
 * Creates, upgrades and checks the SQLite file that holds the history, and maps its rows to
 * HistoryUnits and HistorySummary. A caller can use fileKind to tell an empty file, a history file
 * and any other file apart, version to read user_version, migrate to run the missing steps up to
 * kVersion, and checkReadable to confirm that every table has the expected columns. bindRaw and
 * readRaw, and bindSummary and readSummary, must list their columns in the same order as
 * kRawColumns and kSummaryColumns. SummaryWriter folds new summaries into the rows already stored,
 * and the version-2 step uses it to summarise readings kept before that version.
 */
#include "sqlite_history_schema.h"

#include <QStringList>
#include <QVariant>
#include <algorithm>
#include <iterator>

namespace HistorySchema {
namespace {

// Content that is not what this code writes: reported as SQLite reports a damaged file.
QSqlError failure(const QString &text)
{
    return QSqlError(QString(), text, QSqlError::UnknownError, QStringLiteral("11"));
}

// The tables that make a file Ohmtrail's history, in every version.
constexpr const char *kVersion1Tables[] = {"boards", "raw", "events"};

// The statements run in order, and the first one that fails ends the step with its error. Later
// statements are then not run. The raw table is keyed by (board, t), so each board has at most one
// row for each timestamp.
QSqlError toVersion1(QSqlDatabase &db)
{
    for (const char *statement : {
             "CREATE TABLE boards(id INTEGER PRIMARY KEY, ident TEXT NOT NULL UNIQUE, name TEXT NOT NULL "
             "DEFAULT '')",
             "CREATE TABLE raw(board INTEGER NOT NULL, t INTEGER NOT NULL, voltage INTEGER, current INTEGER, "
             "soc INTEGER, remaining INTEGER, cells BLOB, temps BLOB, p1 INTEGER, p2 INTEGER, p3 INTEGER, "
             "status INTEGER, PRIMARY KEY(board, t)) WITHOUT ROWID",
             "CREATE TABLE events(id INTEGER PRIMARY KEY, t INTEGER NOT NULL, board TEXT NOT NULL, kind TEXT "
             "NOT NULL, detail TEXT NOT NULL)",
             "CREATE INDEX events_by_time ON events(t)",
         }) {
        if (const QSqlError error = run(db, QLatin1String(statement)); error.isValid())
            return error;
    }
    return {};
}

// Summaries of the readings already kept, one board at a time.
QSqlError summariseKeptReadings(QSqlDatabase &db)
{
    QSqlQuery boards(db);
    boards.setForwardOnly(true);
    if (!boards.exec(QStringLiteral("SELECT id FROM boards")))
        return boards.lastError();
    // All board ids are read before any raw query starts, so the per-board queries below never run
    // while this one is still being stepped.
    QList<qint64> ids;
    while (boards.next())
        ids.append(boards.value(0).toLongLong());
    for (qint64 id : ids) {
        QSqlQuery raw(db);
        raw.setForwardOnly(true);
        // Column 0 is t and kRawColumns follows it, which is the layout that readRaw reads from
        // its default start column.
        raw.prepare(QStringLiteral("SELECT t, %1 FROM raw WHERE board = ? ORDER BY t").arg(kRawColumns));
        raw.addBindValue(id);
        if (!raw.exec())
            return raw.lastError();
        // Maps are keyed by period start, so every reading that falls in the same minute or hour
        // adds to one summary.
        QMap<qint64, HistorySummary> minutes;
        QMap<qint64, HistorySummary> hours;
        while (raw.next()) {
            const auto reading = readRaw(raw);
            if (!reading)
                return failure(QStringLiteral("unreadable reading"));
            minutes[historyPeriodStart(reading->timeMs, HistoryTier::Minute)].add(*reading);
            hours[historyPeriodStart(reading->timeMs, HistoryTier::Hour)].add(*reading);
        }
        // next() returns false both at the end of the rows and on a failed step, and only
        // lastError tells the two apart.
        if (raw.lastError().isValid())
            return raw.lastError();
        SummaryWriter writer(db);
        // These are merged rather than written outright, so a summary already stored for the same
        // period is combined with the new one and not lost.
        if (QSqlError e = writer.merge(id, kMinuteTier, minutes); e.isValid())
            return e;
        if (QSqlError e = writer.merge(id, kHourTier, hours); e.isValid())
            return e;
    }
    return {};
}

QSqlError toVersion2(QSqlDatabase &db)
{
    // The UPDATE fills the new columns from raw. A board with no readings gets NULL for first_ms
    // and last_ms, because min and max over no rows are NULL, and 0 for count. The summaries are
    // built only after the summary table exists.
    for (const char *statement : {
             "ALTER TABLE boards ADD COLUMN first_ms INTEGER",
             "ALTER TABLE boards ADD COLUMN last_ms INTEGER",
             "ALTER TABLE boards ADD COLUMN count INTEGER NOT NULL DEFAULT 0",
             "UPDATE boards SET first_ms = (SELECT min(t) FROM raw WHERE board = boards.id), last_ms = "
             "(SELECT "
             "max(t) FROM raw WHERE board = boards.id), count = (SELECT count(*) FROM raw WHERE board = "
             "boards.id)",
             "CREATE TABLE summary(board INTEGER NOT NULL, tier INTEGER NOT NULL, start INTEGER NOT NULL, "
             "count INTEGER NOT NULL, last_ms INTEGER NOT NULL, vals BLOB, cells BLOB, temps BLOB, flags "
             "BLOB, PRIMARY KEY(board, tier, start)) WITHOUT ROWID",
         }) {
        if (const QSqlError error = run(db, QLatin1String(statement)); error.isValid())
            return error;
    }
    return summariseKeptReadings(db);
}

} // namespace

QSqlError run(QSqlDatabase &db, const QString &statement)
{
    QSqlQuery query(db);
    if (!query.exec(statement))
        return query.lastError();
    return {};
}

std::optional<FileKind> fileKind(QSqlDatabase &db, QSqlError &error)
{
    QSqlQuery query(db);
    query.setForwardOnly(true);
    // Only tables are listed, so indexes and views do not make a file look like another kind.
    if (!query.exec(QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table'"))) {
        error = query.lastError();
        return std::nullopt;
    }
    QStringList tables;
    while (query.next())
        tables.append(query.value(0).toString());
    if (query.lastError().isValid()) {
        error = query.lastError();
        return std::nullopt;
    }
    // A file with no tables at all is Empty. A file with all three version-1 tables is History
    // even if it has other tables too. Anything else is Other.
    if (tables.isEmpty())
        return FileKind::Empty;
    const bool ours =
        std::all_of(std::begin(kVersion1Tables), std::end(kVersion1Tables),
                    [&tables](const char *table) { return tables.contains(QLatin1String(table)); });
    return ours ? FileKind::History : FileKind::Other;
}

QSqlError checkReadable(QSqlDatabase &db)
{
    for (const QString &statement : {
             QStringLiteral("SELECT id, ident, name, first_ms, last_ms, count FROM boards"),
             QStringLiteral("SELECT board, t, %1 FROM raw").arg(kRawColumns),
             QStringLiteral("SELECT board, tier, start, %1 FROM summary").arg(kSummaryColumns),
             QStringLiteral("SELECT id, t, board, kind, detail FROM events"),
         }) {
        QSqlQuery query(db);
        // LIMIT 0 with prepare only compiles each statement. A missing table or column therefore
        // shows up as an error here without reading any row.
        if (!query.prepare(statement + QStringLiteral(" LIMIT 0")))
            return query.lastError();
    }
    return {};
}

std::optional<int> version(QSqlDatabase &db, QSqlError &error)
{
    QSqlQuery query(db);
    // A query that runs but gives no row is reported as the error "no version".
    if (!query.exec(QStringLiteral("PRAGMA user_version")) || !query.next()) {
        error = query.lastError().isValid() ? query.lastError() : failure(QStringLiteral("no version"));
        return std::nullopt;
    }
    return query.value(0).toInt();
}

QSqlError migrate(QSqlDatabase &db, int fromVersion)
{
    using Step = QSqlError (*)(QSqlDatabase &);
    // steps[v] moves the file from version v to v + 1, and the static_assert keeps the list the
    // same length as kVersion. For example, with kVersion 2, fromVersion 1 runs only toVersion2
    // and then writes user_version = 2. A fromVersion at or above kVersion runs no step but still
    // writes the version.
    const Step steps[] = {toVersion1, toVersion2};
    static_assert(std::size(steps) == kVersion);
    for (int v = fromVersion; v < kVersion; ++v) {
        if (QSqlError error = steps[v](db); error.isValid())
            return error;
    }
    return run(db, QStringLiteral("PRAGMA user_version = %1").arg(kVersion));
}

void bindRaw(QSqlQuery &q, qint64 boardId, const HistoryUnits &r)
{
    // Values are bound by position: board and t first, then the columns in kRawColumns order.
    q.addBindValue(boardId);
    q.addBindValue(r.timeMs);
    q.addBindValue(r.packVoltage);
    q.addBindValue(r.current);
    q.addBindValue(r.soc);
    q.addBindValue(r.remainingAh);
    q.addBindValue(historyPackCells(r.cellVoltages));
    q.addBindValue(historyPackTemperatures(r.temperatures));
    q.addBindValue(int(r.protection1));
    q.addBindValue(int(r.protection2));
    q.addBindValue(int(r.protection3));
    q.addBindValue(int(r.statusBits));
}

std::optional<HistoryUnits> readRaw(const QSqlQuery &q, int first)
{
    // Cells and temperatures are at offsets 5 and 6 from t. If either blob does not unpack, the
    // whole reading is rejected.
    auto cells = historyUnpackCells(q.value(first + 5).toByteArray());
    auto temperatures = historyUnpackTemperatures(q.value(first + 6).toByteArray());
    if (!cells || !temperatures)
        return std::nullopt;
    HistoryUnits r;
    r.timeMs = q.value(first).toLongLong();
    r.packVoltage = q.value(first + 1).toLongLong();
    r.current = q.value(first + 2).toLongLong();
    r.soc = q.value(first + 3).toLongLong();
    r.remainingAh = q.value(first + 4).toLongLong();
    r.cellVoltages = std::move(*cells);
    r.temperatures = std::move(*temperatures);
    // Each protection and status value is narrowed to 16 bits.
    r.protection1 = std::uint16_t(q.value(first + 7).toUInt());
    r.protection2 = std::uint16_t(q.value(first + 8).toUInt());
    r.protection3 = std::uint16_t(q.value(first + 9).toUInt());
    r.statusBits = std::uint16_t(q.value(first + 10).toUInt());
    return r;
}

void bindSummary(QSqlQuery &q, qint64 boardId, int tier, qint64 startMs, const HistorySummary &s)
{
    const HistoryPackedSummary packed = historyPack(s);
    q.addBindValue(boardId);
    q.addBindValue(tier);
    q.addBindValue(startMs);
    q.addBindValue(s.count);
    q.addBindValue(s.lastMs);
    q.addBindValue(packed.values);
    q.addBindValue(packed.cells);
    q.addBindValue(packed.temperatures);
    q.addBindValue(packed.flags);
}

std::optional<HistorySummary> readSummary(const QSqlQuery &q, int first)
{
    // The columns start at count and follow kSummaryColumns: count, last_ms, then the values,
    // cells, temperatures and flags blobs, the same order bindSummary writes them in.
    return historyUnpack(q.value(first).toLongLong(), q.value(first + 1).toLongLong(),
                         {q.value(first + 2).toByteArray(), q.value(first + 3).toByteArray(),
                          q.value(first + 4).toByteArray(), q.value(first + 5).toByteArray()});
}

// Both statements are prepared once, and merge reuses them for every period.
SummaryWriter::SummaryWriter(QSqlDatabase &db) : m_stored(db), m_write(db)
{
    m_stored.setForwardOnly(true);
    m_stored.prepare(QStringLiteral("SELECT %1 FROM summary WHERE board = ? AND tier = ? AND start = ?")
                         .arg(kSummaryColumns));
    m_write.prepare(
        QStringLiteral("INSERT OR REPLACE INTO summary(board, tier, start, %1) VALUES(?, ?, ?, ?, ?, "
                       "?, ?, ?, ?)")
            .arg(kSummaryColumns));
}

QSqlError SummaryWriter::merge(qint64 boardId, int tier, const QMap<qint64, HistorySummary> &summaries)
{
    for (auto it = summaries.cbegin(); it != summaries.cend(); ++it) {
        m_stored.addBindValue(boardId);
        m_stored.addBindValue(tier);
        m_stored.addBindValue(it.key());
        if (!m_stored.exec())
            return m_stored.lastError();
        HistorySummary merged = it.value();
        // The stored summary absorbs the new one, so the stored values come first in the merge.
        if (m_stored.next()) {
            auto stored = readSummary(m_stored);
            if (!stored)
                return failure(QStringLiteral("unreadable summary"));
            stored->merge(merged);
            merged = std::move(*stored);
        }
        const QSqlError readError = m_stored.lastError();
        // finish() ends the select, so it can run again with the next period's bindings. Its error
        // is read before that call.
        m_stored.finish();
        if (readError.isValid())
            return readError;
        bindSummary(m_write, boardId, tier, it.key(), merged);
        // INSERT OR REPLACE overwrites the row for (board, tier, start) with the merged summary.
        if (!m_write.exec())
            return m_write.lastError();
    }
    return {};
}

} // namespace HistorySchema
