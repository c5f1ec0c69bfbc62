#pragma once

#include "core/history/history_sample.h"
#include "core/history/history_summary.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <optional>

// The layout of the history file, kept in `PRAGMA user_version`, and how rows are written and read.
//
// Version 1: boards, raw readings (register units; cells and temperatures packed two bytes a value),
// events. Version 2 adds the minute and hour summaries of every reading (kept as readings arrive, so a
// month's chart reads a few hundred rows) and each board's first and last reading and count.
namespace HistorySchema {

inline constexpr int kVersion = 2;
inline constexpr int kMinuteTier = 1;
inline constexpr int kHourTier = 2;

// What a file holds, told from its tables alone: nothing yet (a new file), Ohmtrail's history (boards,
// raw readings and events), or something else that is never to be written to.
enum class FileKind { Empty, History, Other };
std::optional<FileKind> fileKind(QSqlDatabase &db, QSqlError &error);
// Whether every table and column that the queries of this version read is there (a newer file that only
// added to them can be read); the error of the first that is not.
QSqlError checkReadable(QSqlDatabase &db);

// The file's version; an error when it cannot be read.
std::optional<int> version(QSqlDatabase &db, QSqlError &error);
// Brings a file of an older version (0: new and empty) to kVersion inside the caller's transaction.
QSqlError migrate(QSqlDatabase &db, int fromVersion);

// Raw rows: the columns after board and time, in the order the statements below use them.
inline constexpr char kRawColumns[] = "voltage, current, soc, remaining, cells, temps, p1, p2, p3, status";
void bindRaw(QSqlQuery &query, qint64 boardId, const HistoryUnits &reading);
// A raw row selected as "t, <kRawColumns>" from `first` on; nullopt when its blobs do not parse.
std::optional<HistoryUnits> readRaw(const QSqlQuery &query, int first = 0);

// Summary rows selected as "count, last_ms, vals, cells, temps, flags" from `first` on.
inline constexpr char kSummaryColumns[] = "count, last_ms, vals, cells, temps, flags";
void bindSummary(QSqlQuery &query, qint64 boardId, int tier, qint64 startMs, const HistorySummary &summary);
std::optional<HistorySummary> readSummary(const QSqlQuery &query, int first = 0);

// Adds summaries to the stored rows of their tier, with its statements prepared once.
class SummaryWriter
{
public:
    explicit SummaryWriter(QSqlDatabase &db);

    // `summaries` of one board, by period start.
    QSqlError merge(qint64 boardId, int tier, const QMap<qint64, HistorySummary> &summaries);

private:
    QSqlQuery m_stored;
    QSqlQuery m_write;
};

// Runs a statement that needs no binding; the error, if any.
QSqlError run(QSqlDatabase &db, const QString &statement);

} // namespace HistorySchema
