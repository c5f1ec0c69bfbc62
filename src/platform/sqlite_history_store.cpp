/*
 * Records battery-board readings and events into a SQLite history file and reads them back for
 * charts. A recording store runs constructor, open(), then setUp(), which checks what the file
 * holds and its version, switches it to WAL mode and migrates it under the write lock. addSample()
 * and addEvent() only buffer in memory, with caps. commit() writes a whole batch in one IMMEDIATE
 * transaction: events, raw rows, minute and hour summaries and each board's totals. thinStep()
 * deletes raw rows and minute summaries past their retention a budget at a time. A store made by
 * openForReading() never writes, and every failure goes through turnOff(), which keeps only the
 * first problem.
 */
#include "sqlite_history_store.h"

#include "core/l10n/strings.h"
#include "history_file.h"
#include "sqlite_history_schema.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QJsonDocument>
#include <QUrl>
#include <QVariant>
#include <algorithm>
#include <atomic>
#include <limits>

namespace {

// Qt keys its connections by name in one process-wide registry, so each store takes its own; the
// atomic counter keeps names distinct even when stores are made on several threads.
QString nextConnectionName()
{
    static std::atomic<int> counter{0};
    return QStringLiteral("ohmtrail-history-%1").arg(++counter);
}

// SQLite's primary result codes (the low byte of an extended one).
enum SqliteCode {
    kPerm = 3,
    kBusy = 5,
    kLocked = 6,
    kReadOnly = 8,
    kIoErr = 10,
    kCorrupt = 11,
    kFull = 13,
    kCantOpen = 14,
    kAuth = 23,
    kNotADatabase = 26,
};

// The driver's native code is parsed as a number and masked to its low byte, e.g. an extended busy
// code 517 (0x205) gives 5, kBusy. A code that is not a number gives -1, which turnOff() files as
// Unusable.
int primaryCode(const QSqlError &error)
{
    bool ok = false;
    const int code = error.nativeErrorCode().toInt(&ok);
    return ok ? code & 0xFF : -1;
}

// The name SQLite is given for a file: its absolute path. SQLite takes a name that starts with "file:" as
// a URI and ":memory:" as no file at all, but a name that starts with "/" always as a path.
QString sqliteFileName(const QString &path)
{
    return absoluteHistoryPath(path);
}

// Opens `db` on `file` read-only and reads what it holds, which is when SQLite first touches the file.
// `immutable` reads it as a file that nobody changes, without the shared-memory index of WAL mode.
std::optional<HistorySchema::FileKind> openForLooking(QSqlDatabase &db, const QString &file, bool immutable,
                                                      QSqlError &error)
{
    // The URI flag is what makes SQLite take the "file:" name and its immutable parameter below as
    // a URI rather than as a path.
    db.setConnectOptions(immutable ? QStringLiteral("QSQLITE_OPEN_READONLY;QSQLITE_OPEN_URI")
                                   : QStringLiteral("QSQLITE_OPEN_READONLY"));
    // Fully encoded, so that spaces, "#" or "?" in the path cannot end the path part of the URI
    // early.
    db.setDatabaseName(immutable ? QUrl::fromLocalFile(file).toString(QUrl::FullyEncoded) +
                                       QStringLiteral("?immutable=1")
                                 : file);
    if (!db.open()) {
        error = db.lastError();
        return std::nullopt;
    }
    // Errors of the file itself, such as one that is not a database, come out of this first read
    // rather than out of open().
    return HistorySchema::fileKind(db, error);
}

bool isBusy(const QSqlError &error)
{
    const int code = primaryCode(error);
    // Both codes mean another connection holds a lock; callers give up the try and retry later
    // instead of turning the store off.
    return code == kBusy || code == kLocked;
}

// Long enough for another process's set-up or commit; opening blocks the start of the program only.
constexpr std::chrono::milliseconds kOpeningLockWait{5000};

// Qt binds a null QString as NULL, which the text columns do not take.
QString notNull(const QString &text)
{
    return text.isNull() ? QStringLiteral("") : text;
}

// A raw reading shown as a row of one reading, so min, mean and max are the same values.
HistoryRow rawRow(const HistoryUnits &reading)
{
    HistoryRow row;
    row.startMs = reading.timeMs;
    row.count = 1;
    row.min = historySampleOf(reading);
    row.mean = row.min;
    row.max = row.min;
    return row;
}

} // namespace

// One Qt connection with the statements a commit runs, prepared once. boardIds caches committed
// board ids; newBoardIds holds the ids found or made inside the open transaction until it commits.
struct SqliteHistoryStore::Connection
{
    // The queries are built on `db`, which is declared first and so is set before them; reordering
    // the fields would build them on an unset connection.
    explicit Connection(const QSqlDatabase &database)
        : db(database), begin(db), commit(db), insertRaw(db), insertEvent(db), findBoard(db), insertBoard(db),
          updateBoard(db)
    {}

    // Statements of a commit, prepared once.
    QSqlError prepare()
    {
        using namespace HistorySchema;
        // The raw insert takes 12 values: board, time and the ten raw columns. OR IGNORE skips a
        // row whose board and time are already there. The board update keeps the stored name when
        // the bound name is empty, and coalesce turns a NULL first_ms or last_ms into the bound
        // time, e.g. first_ms NULL and time 1000 give first_ms 1000.
        const std::pair<QSqlQuery *, QString> statements[] = {
            {&begin, QStringLiteral("BEGIN IMMEDIATE")},
            {&commit, QStringLiteral("COMMIT")},
            {&insertRaw,
             QStringLiteral("INSERT OR IGNORE INTO raw(board, t, %1) VALUES(?, ?, ?, ?, ?, ?, ?, ?, "
                            "?, ?, ?, ?)")
                 .arg(kRawColumns)},
            {&insertEvent, QStringLiteral("INSERT INTO events(t, board, kind, detail) VALUES(?, ?, ?, ?)")},
            {&findBoard, QStringLiteral("SELECT id FROM boards WHERE ident = ?")},
            {&insertBoard, QStringLiteral("INSERT INTO boards(ident, name) VALUES(?, ?)")},
            {&updateBoard,
             QStringLiteral("UPDATE boards SET name = coalesce(nullif(?, ''), name), count = count + ?, "
                            "first_ms = min(coalesce(first_ms, ?), ?), "
                            "last_ms = max(coalesce(last_ms, ?), ?) WHERE id = ?")},
        };
        for (const auto &[query, text] : statements) {
            if (!query->prepare(text))
                return query->lastError();
        }
        // The summary writer is made only once every other statement has prepared, on the file
        // setUp() has already migrated.
        summaries.emplace(db);
        return {};
    }

    // The id of a board, added to the file when new (inside the caller's transaction).
    std::optional<qint64> boardId(const QString &ident, QSqlError &error)
    {
        // A board seen in an earlier commit costs no query.
        if (const auto it = boardIds.constFind(ident); it != boardIds.constEnd())
            return *it;
        findBoard.addBindValue(ident);
        if (!findBoard.exec()) {
            error = findBoard.lastError();
            return std::nullopt;
        }
        qint64 id = 0;
        if (findBoard.next()) {
            id = findBoard.value(0).toLongLong();
            // The SELECT is finished before the insert runs, so it holds no read cursor on boards
            // while they are changed.
            findBoard.finish();
        } else {
            findBoard.finish();
            insertBoard.addBindValue(ident);
            insertBoard.addBindValue(QStringLiteral(""));
            if (!insertBoard.exec()) {
                error = insertBoard.lastError();
                return std::nullopt;
            }
            // The new row's rowid is the board id.
            id = insertBoard.lastInsertId().toLongLong();
        }
        // Kept only once the transaction holding the new row is committed.
        newBoardIds.insert(ident, id);
        return id;
    }

    // Runs a prepared statement that gives no rows.
    static QSqlError exec(QSqlQuery &query)
    {
        if (!query.exec())
            return query.lastError();
        return {};
    }

    QSqlDatabase db;
    QSqlQuery begin;
    QSqlQuery commit;
    QSqlQuery insertRaw;
    QSqlQuery insertEvent;
    QSqlQuery findBoard;
    QSqlQuery insertBoard;
    QSqlQuery updateBoard;
    std::optional<HistorySchema::SummaryWriter> summaries;
    QHash<QString, qint64> boardIds;
    QHash<QString, qint64> newBoardIds;
};

SqliteHistoryStore::SqliteHistoryStore(const QString &path, HistoryRetention retention)
    : m_path(path), m_connectionName(nextConnectionName()), m_retention(retention)
{
    open();
}

SqliteHistoryStore::~SqliteHistoryStore()
{
    if (m_connection) {
        QSqlDatabase db = m_connection->db;
        // The prepared queries are freed first, so close() finds no statement still open on the
        // connection.
        m_connection.reset();
        db.close();
    } // the last handle of the connection goes here, before it is removed
    QSqlDatabase::removeDatabase(m_connectionName);
}

void SqliteHistoryStore::open()
{
    // An empty path means an in-memory database, which needs no folder; a folder that cannot be
    // made is taken as a read-only location.
    if (!m_path.isEmpty() && !QDir().mkpath(QFileInfo(sqliteFileName(m_path)).absolutePath())) {
        turnOff(Problem::ReadOnly);
        return;
    }
    // A device or FIFO would get the write-ahead log and its index beside it (/dev/full-wal).
    if (const QFileInfo info(m_path); !m_path.isEmpty() && info.exists() && !info.isFile()) {
        turnOff(Problem::Unusable, QStringLiteral("not a regular file"));
        return;
    }
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connectionName);
    if (!db.isValid()) {
        turnOff(Problem::Unusable, QStringLiteral("the SQLite driver of Qt SQL is not installed"));
        return;
    }
    db.setDatabaseName(m_path.isEmpty() ? QStringLiteral(":memory:") : sqliteFileName(m_path));
    // A first, long busy timeout for set-up; setLockWait() replaces it later with the caller's
    // wait.
    db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(kOpeningLockWait.count()));
    if (!db.open()) {
        turnOff(db.lastError());
        return;
    }
    m_connection = std::make_unique<Connection>(db);
    m_lockWait = kOpeningLockWait;
    // When set-up meets another writer's lock it leaves m_ready false, and commit() tries setUp()
    // again.
    setUp();
}

// Checks and prepares the file for writing; false when it is not ready, either turned off or
// merely locked for now.
bool SqliteHistoryStore::setUp()
{
    using namespace HistorySchema;
    QSqlDatabase &db = m_connection->db;
    // Before anything is written, not even the journal mode; again at each try while the file was locked.
    if (!m_path.isEmpty() && !isHistoryFile(db))
        return false;
    QSqlError error;
    // Read first, so that a damaged or newer file is left as it is.
    const std::optional<int> fileVersion = version(db, error);
    if (!fileVersion) {
        turnOff(error);
        return false;
    }
    // A newer file is refused before anything is written to it.
    if (*fileVersion > kVersion) {
        turnOff(Problem::NewerFile);
        return false;
    }
    if (!m_path.isEmpty()) {
        QSqlQuery mode(db);
        if (!mode.exec(QStringLiteral("PRAGMA journal_mode = WAL")) || !mode.next()) {
            turnOff(mode.lastError());
            return false;
        }
        if (mode.value(0).toString() != QLatin1String("wal")) {
            turnOff(Problem::ReadOnly);
            return false;
        }
    }
    // Safe against a killed process in WAL mode; only a power cut may lose the last commits.
    if (error = run(db, QStringLiteral("PRAGMA synchronous = NORMAL")); error.isValid()) {
        turnOff(error);
        return false;
    }
    // The version is read again under the write lock: another process may have migrated meanwhile. Also
    // a current file is written to here (its version again), so a file that cannot be written shows at
    // once rather than at the first commit.
    error = run(db, QStringLiteral("BEGIN IMMEDIATE"));
    std::optional<int> lockedVersion;
    if (!error.isValid())
        lockedVersion = version(db, error);
    if (lockedVersion && *lockedVersion > kVersion) {
        run(db, QStringLiteral("ROLLBACK"));
        turnOff(Problem::NewerFile);
        return false;
    }
    if (!error.isValid())
        error = migrate(db, *lockedVersion);
    if (!error.isValid())
        error = run(db, QStringLiteral("COMMIT"));
    if (!error.isValid())
        error = m_connection->prepare();
    // ROLLBACK is harmless when the transaction has already ended or never began, and its own
    // error is ignored. A busy error leaves the store enabled for a later try.
    if (error.isValid()) {
        run(db, QStringLiteral("ROLLBACK"));
        turnOff(error);
        return false;
    }
    m_ready = true;
    return true;
}

bool SqliteHistoryStore::setLockWait(std::chrono::milliseconds wait)
{
    if (m_lockWait == wait)
        return true;
    if (HistorySchema::run(m_connection->db, QStringLiteral("PRAGMA busy_timeout = %1").arg(wait.count()))
            .isValid())
        return false;
    m_lockWait = wait;
    return true;
}

// Only the first problem is kept, so a later, secondary failure cannot hide its cause. It is const
// so that the reading methods can report failures too.
void SqliteHistoryStore::turnOff(Problem problem, const QString &detail) const
{
    if (m_problem != Problem::None)
        return;
    m_problem = problem;
    m_problemDetail = detail;
}

void SqliteHistoryStore::turnOff(const QSqlError &error) const
{
    // Busy and locked errors record nothing, so the store stays enabled and the caller retries.
    switch (primaryCode(error)) {
    case kBusy:
    case kLocked:
        return; // another writer's lock: gone at a later try
    case kFull:
        turnOff(Problem::DiskFull);
        return;
    case kReadOnly:
    case kCantOpen:
    case kPerm:
    case kAuth:
        turnOff(Problem::ReadOnly, error.databaseText());
        return;
    case kCorrupt:
        turnOff(Problem::Damaged);
        return;
    case kNotADatabase:
        turnOff(Problem::NotHistory);
        return;
    case kIoErr:
    default:
        turnOff(Problem::Unusable, error.text());
    }
}

bool SqliteHistoryStore::isEnabled() const
{
    return m_problem == Problem::None;
}

QString SqliteHistoryStore::problem() const
{
    // A store opened for reading has its own texts.
    if (m_readOnly)
        return readingProblem();
    const S &s = S::current();
    const QString file = m_path.isEmpty() ? QStringLiteral(":memory:") : QDir::toNativeSeparators(m_path);
    switch (m_problem) {
    case Problem::None:
        return {};
    case Problem::DiskFull:
        return s.historyDiskFull.arg(file);
    case Problem::ReadOnly:
        return s.historyReadOnly.arg(file);
    case Problem::Damaged:
        return s.historyDamaged.arg(file);
    case Problem::NewerFile:
        return s.historyNewerFile.arg(file);
    case Problem::Unusable:
        return s.historyUnusable.arg(file, m_problemDetail);
    case Problem::NotHistory:
    case Problem::OlderFile: // only when reading
        return s.historyNotOurs.arg(file);
    }
    return {};
}

// Buffers one reading until the next commit(). Boards keep the order in which they first arrived,
// and each board holds at most m_pendingLimit readings: with a limit of 3, a fourth reading pushes
// out the first and m_lost grows by one. While the store is off, readings are only counted as
// lost.
void SqliteHistoryStore::addSample(const QString &board, const QString &boardName,
                                   const HistorySample &sample)
{
    if (m_readOnly)
        return;
    if (!isEnabled()) {
        ++m_lost;
        return;
    }
    auto it = m_pendingSamples.find(board);
    if (it == m_pendingSamples.end()) {
        it = m_pendingSamples.insert(board, {});
        m_pendingOrder.append(board);
    }
    // An empty name keeps the name of an earlier reading of the batch.
    if (!boardName.isEmpty())
        it->name = boardName;
    it->samples.push_back(sample);
    ++m_pendingCount;
    if (it->samples.size() > std::size_t(m_pendingLimit)) {
        it->samples.pop_front();
        --m_pendingCount;
        ++m_lost;
    }
}

// Events follow the same rules, capped at kPendingEvents over all boards.
void SqliteHistoryStore::addEvent(const HistoryEvent &event)
{
    if (m_readOnly)
        return;
    if (!isEnabled()) {
        ++m_eventsLost;
        return;
    }
    m_pendingEvents.append(event);
    if (m_pendingEvents.size() > kPendingEvents) {
        m_pendingEvents.removeFirst();
        ++m_eventsLost;
    }
}

// Whatever is still buffered is counted as lost before it is thrown away.
void SqliteHistoryStore::dropPending()
{
    m_lost += m_pendingCount;
    m_eventsLost += m_pendingEvents.size();
    m_pendingCount = 0;
    m_pendingOrder.clear();
    m_pendingSamples.clear();
    m_pendingEvents.clear();
}

// False only when another writer holds the lock and the batch is kept for a later try; true once
// the batch is written or dropped.
bool SqliteHistoryStore::commit(std::chrono::milliseconds lockWait)
{
    if (!isEnabled()) {
        dropPending();
        return true;
    }
    if (m_pendingCount == 0 && m_pendingEvents.isEmpty())
        return true;
    // If setUp() turned the store off rather than meeting a lock, the batch can never be written
    // and is dropped.
    if (!setLockWait(lockWait) || (!m_ready && !setUp())) {
        if (isEnabled())
            return false;
        dropPending();
        return true;
    }

    using namespace HistorySchema;
    Connection &c = *m_connection;
    // Left at the maximum when no reading of the batch was new, which keeps the due time of
    // thinning as it was.
    qint64 oldestKept = std::numeric_limits<qint64>::max();
    qint64 inserted = 0;
    const auto write = [&]() -> QSqlError {
        // BEGIN IMMEDIATE takes the write lock at the start, so another writer shows as busy here
        // rather than halfway through the batch.
        if (QSqlError e = Connection::exec(c.begin); e.isValid())
            return e;
        for (const HistoryEvent &event : std::as_const(m_pendingEvents)) {
            c.insertEvent.addBindValue(event.timeMs);
            c.insertEvent.addBindValue(notNull(event.board));
            c.insertEvent.addBindValue(historyEventKindName(event.kind));
            c.insertEvent.addBindValue(
                QString::fromUtf8(QJsonDocument(event.detail).toJson(QJsonDocument::Compact)));
            if (!c.insertEvent.exec())
                return c.insertEvent.lastError();
        }
        // Each board's readings of the batch, in the order they came.
        for (const QString &board : std::as_const(m_pendingOrder)) {
            // The board is in the map, since addSample() fills m_pendingOrder and m_pendingSamples
            // together.
            const PendingBoard &pending = m_pendingSamples[board];
            QSqlError error;
            const std::optional<qint64> id = c.boardId(board, error);
            if (!id)
                return error;
            QList<HistoryUnits> kept;
            for (const HistorySample &sample : pending.samples) {
                const HistoryUnits reading = historyUnitsOf(sample);
                bindRaw(c.insertRaw, *id, reading);
                if (!c.insertRaw.exec())
                    return c.insertRaw.lastError();
                // A second reading of the same board at the same millisecond is dropped.
                if (c.insertRaw.numRowsAffected() == 1)
                    kept.append(reading);
            }
            if (kept.isEmpty())
                continue;
            inserted += kept.size();
            for (const HistoryUnits &reading : kept)
                oldestKept = std::min(oldestKept, reading.timeMs);
            // Summaries are built from the kept readings only, so a duplicate dropped by the
            // insert is not counted twice.
            if (QSqlError e =
                    c.summaries->merge(*id, kMinuteTier, historySummarise(kept, HistoryTier::Minute));
                e.isValid())
                return e;
            if (QSqlError e = c.summaries->merge(*id, kHourTier, historySummarise(kept, HistoryTier::Hour));
                e.isValid())
                return e;
            // The readings of a batch need not come in time order, so the first and last are found
            // by time.
            const auto [first, last] = std::minmax_element(
                kept.cbegin(), kept.cend(), [](const auto &a, const auto &b) { return a.timeMs < b.timeMs; });
            // The order of the values is that of the board update's placeholders: name, count,
            // first time twice, last time twice, id.
            for (const QVariant &value :
                 {QVariant(notNull(pending.name)), QVariant(qint64(kept.size())), QVariant(first->timeMs),
                  QVariant(first->timeMs), QVariant(last->timeMs), QVariant(last->timeMs), QVariant(*id)})
                c.updateBoard.addBindValue(value);
            if (!c.updateBoard.exec())
                return c.updateBoard.lastError();
        }
        return Connection::exec(c.commit);
    };
    const QSqlError error = write();
    if (error.isValid()) {
        // Ids found in the rolled-back transaction are forgotten, since a new board's row no
        // longer exists.
        run(c.db, QStringLiteral("ROLLBACK"));
        c.newBoardIds.clear();
        if (isBusy(error))
            return false;
        turnOff(error);
        dropPending();
        return true;
    }
    // Only now, with the rows committed, are the new board ids cached.
    c.boardIds.insert(c.newBoardIds);
    c.newBoardIds.clear();
    m_kept += inserted;
    m_pendingCount = 0;
    m_pendingOrder.clear();
    m_pendingSamples.clear();
    m_pendingEvents.clear();
    // The due time is only lowered when it is known; when unknown, thinDueMs() reads it from the
    // file. E.g. with rawMs 86,400,000 and oldestKept 1,000,000, raw thinning falls due by
    // 87,400,000 at the latest.
    if (m_thinDueMs && oldestKept != std::numeric_limits<qint64>::max()) {
        m_thinDueMs = std::min({*m_thinDueMs, oldestKept + m_retention.rawMs,
                                historyPeriodStart(oldestKept, HistoryTier::Minute) + m_retention.minuteMs});
    }
    return true;
}

// The earliest time at which a raw row or minute summary outlives its retention, cached until
// thinStep() runs. An empty file gives the maximum qint64, which no time passes.
std::optional<qint64> SqliteHistoryStore::thinDueMs()
{
    if (m_thinDueMs)
        return m_thinDueMs;
    Connection &c = *m_connection;
    QSqlQuery q(c.db);
    q.setForwardOnly(true);
    // Per board, so that each minimum comes from the start of its key.
    if (!q.exec(
            QStringLiteral("SELECT (SELECT min(t) FROM raw WHERE board = boards.id), (SELECT min(start) FROM "
                           "summary WHERE board = boards.id AND tier = 1) FROM boards"))) {
        turnOff(q.lastError());
        return std::nullopt;
    }
    qint64 due = std::numeric_limits<qint64>::max();
    while (q.next()) {
        if (!q.isNull(0))
            due = std::min(due, q.value(0).toLongLong() + m_retention.rawMs);
        if (!q.isNull(1))
            due = std::min(due, q.value(1).toLongLong() + m_retention.minuteMs);
    }
    if (q.lastError().isValid()) {
        turnOff(q.lastError());
        return std::nullopt;
    }
    m_thinDueMs = due;
    return due;
}

// Deletes at most about m_thinStepRows expired rows in one transaction; true when more may remain,
// so the caller can call again.
bool SqliteHistoryStore::thinStep(qint64 nowMs)
{
    if (!isEnabled() || m_readOnly || !m_ready)
        return false;
    // Nothing is past its span before then: no transaction at all.
    const std::optional<qint64> due = thinDueMs();
    if (!due || nowMs <= *due)
        return false;
    // Cleared so that the next call reads the due time again from what is left in the file.
    m_thinDueMs.reset();
    using namespace HistorySchema;
    Connection &c = *m_connection;
    struct Trim
    {
        const char *table;
        const char *time;
        const char *where; // besides board and time
        qint64 cutoff;
    };
    // Raw rows expire after rawMs and minute summaries after minuteMs; hour summaries are not
    // thinned here.
    const Trim trims[] = {
        {"raw", "t", "", nowMs - m_retention.rawMs},
        {"summary", "start", "AND tier = 1", nowMs - m_retention.minuteMs},
    };
    static_assert(kMinuteTier == 1);
    int budget = m_thinStepRows;
    bool more = false;

    const auto step = [&]() -> QSqlError {
        // Board ids are read and the query finished before the write lock is taken.
        QSqlQuery ids(c.db);
        ids.setForwardOnly(true);
        if (!ids.exec(QStringLiteral("SELECT id FROM boards")))
            return ids.lastError();
        QList<qint64> boards;
        while (ids.next())
            boards.append(ids.value(0).toLongLong());
        ids.finish();
        if (QSqlError e = Connection::exec(c.begin); e.isValid())
            return e;
        for (const Trim &trim : trims) {
            for (qint64 board : boards) {
                // With the budget spent, the remaining boards and trims wait for a later call.
                if (budget == 0) {
                    more = true;
                    break;
                }
                // The time of the budget's last row past the span, if there are that many.
                const QString filter = QStringLiteral("board = ? AND %1 < ? %2")
                                           .arg(QLatin1String(trim.time), QLatin1String(trim.where));
                QSqlQuery last(c.db);
                last.setForwardOnly(true);
                // OFFSET budget-1 finds the budget-th oldest expired row of the board. E.g. budget
                // 500 and 2000 expired rows: the 500th row's time plus one becomes the bound, so
                // the delete takes the 500 oldest; with fewer than 500, everything before the
                // cutoff goes.
                last.prepare(QStringLiteral("SELECT %1 FROM %2 WHERE %3 ORDER BY %1 LIMIT 1 OFFSET ?")
                                 .arg(QLatin1String(trim.time), QLatin1String(trim.table), filter));
                last.addBindValue(board);
                last.addBindValue(trim.cutoff);
                last.addBindValue(budget - 1);
                if (!last.exec())
                    return last.lastError();
                qint64 bound = trim.cutoff;
                if (last.next()) {
                    bound = last.value(0).toLongLong() + 1;
                    more = true;
                }
                last.finish();
                QSqlQuery remove(c.db);
                remove.prepare(
                    QStringLiteral("DELETE FROM %1 WHERE %2").arg(QLatin1String(trim.table), filter));
                remove.addBindValue(board);
                // The bound never passes the cutoff, since a row found is earlier than the cutoff.
                remove.addBindValue(std::min(bound, trim.cutoff));
                if (!remove.exec())
                    return remove.lastError();
                budget -= remove.numRowsAffected();
            }
        }
        return Connection::exec(c.commit);
    };
    // After a failure, a busy error leaves the store on, and the reset due time makes the next
    // call try again.
    if (const QSqlError error = step(); error.isValid()) {
        run(c.db, QStringLiteral("ROLLBACK"));
        turnOff(error);
        return false;
    }
    return more;
}

QList<HistoryBoard> SqliteHistoryStore::boards() const
{
    QList<HistoryBoard> boards;
    if (!isEnabled())
        return boards;
    QSqlQuery q(m_connection->db);
    q.setForwardOnly(true);
    // Only boards that have readings, the most recently seen first and ties by ident.
    if (!q.exec(QStringLiteral("SELECT ident, name, first_ms, last_ms, count FROM boards WHERE count > 0 "
                               "ORDER BY last_ms DESC, ident"))) {
        turnOff(q.lastError());
        return {};
    }
    while (q.next()) {
        boards.append({q.value(0).toString(), q.value(1).toString(), q.value(2).toLongLong(),
                       q.value(3).toLongLong(), q.value(4).toLongLong()});
    }
    if (q.lastError().isValid()) {
        turnOff(q.lastError());
        return {};
    }
    return boards;
}

QList<HistoryRow> SqliteHistoryStore::rows(const QString &board, qint64 fromMs, qint64 toMs,
                                           HistoryTier tier) const
{
    QList<HistoryRow> rows;
    // If reading turns the store off midway, the rows gathered so far are dropped.
    forEachRow(board, fromMs, toMs, tier, [&rows](const HistoryRow &row) {
        rows.append(row);
        return true;
    });
    if (!isEnabled())
        return {};
    return rows;
}

// Hands each row of [fromMs, toMs) in time order to `take` until it returns false. The board is
// found by its ident in the query, so an unknown board gives no rows; a row whose blobs do not
// parse turns the store off as damaged.
void SqliteHistoryStore::forEachRow(const QString &board, qint64 fromMs, qint64 toMs, HistoryTier tier,
                                    const std::function<bool(const HistoryRow &)> &take) const
{
    using namespace HistorySchema;
    if (!isEnabled() || fromMs >= toMs)
        return;
    QSqlQuery q(m_connection->db);
    q.setForwardOnly(true);
    const QString boardId = QStringLiteral("(SELECT id FROM boards WHERE ident = ?)");
    if (tier == HistoryTier::Raw) {
        q.prepare(QStringLiteral("SELECT t, %1 FROM raw WHERE board = %2 AND t >= ? AND t < ? ORDER BY t")
                      .arg(kRawColumns, boardId));
    } else {
        q.prepare(QStringLiteral("SELECT start, %1 FROM summary WHERE board = %2 AND tier = ? AND start >= ? "
                                 "AND start < ? ORDER BY start")
                      .arg(kSummaryColumns, boardId));
    }
    q.addBindValue(board);
    // Bound in the order of the placeholders: board, tier (summaries only), start, end.
    if (tier != HistoryTier::Raw)
        q.addBindValue(tier == HistoryTier::Minute ? kMinuteTier : kHourTier);
    q.addBindValue(fromMs);
    q.addBindValue(toMs);
    if (!q.exec()) {
        turnOff(q.lastError());
        return;
    }
    while (q.next()) {
        if (tier == HistoryTier::Raw) {
            const auto reading = readRaw(q);
            if (!reading) {
                turnOff(Problem::Damaged);
                return;
            }
            if (!take(rawRow(*reading)))
                return;
        } else {
            // Column 0 is the period start, so the summary columns begin at 1.
            const auto summary = readSummary(q, 1);
            if (!summary) {
                turnOff(Problem::Damaged);
                return;
            }
            if (!take(summary->row(q.value(0).toLongLong())))
                return;
        }
    }
    if (q.lastError().isValid())
        turnOff(q.lastError());
}

// Events of [fromMs, toMs) for one board, or all boards when `board` is empty; ordered by id
// within a millisecond, so same-time events keep the order in which they were written.
QList<HistoryEvent> SqliteHistoryStore::events(const std::optional<QString> &board, qint64 fromMs,
                                               qint64 toMs) const
{
    QList<HistoryEvent> events;
    if (!isEnabled() || fromMs >= toMs)
        return events;
    QSqlQuery q(m_connection->db);
    q.setForwardOnly(true);
    q.prepare(
        QStringLiteral("SELECT t, board, kind, detail FROM events WHERE t >= ? AND t < ? %1 ORDER BY t, id")
            .arg(board ? QStringLiteral("AND board = ?") : QString()));
    q.addBindValue(fromMs);
    q.addBindValue(toMs);
    if (board)
        q.addBindValue(*board);
    if (!q.exec()) {
        turnOff(q.lastError());
        return {};
    }
    while (q.next()) {
        // Kinds this version does not know (written by a newer one) are left out.
        const auto kind = historyEventKindFromName(q.value(2).toString());
        if (!kind)
            continue;
        events.append({q.value(0).toLongLong(), q.value(1).toString(), *kind,
                       QJsonDocument::fromJson(q.value(3).toByteArray()).object()});
    }
    if (q.lastError().isValid()) {
        turnOff(q.lastError());
        return {};
    }
    return events;
}

std::unique_ptr<SqliteHistoryStore> SqliteHistoryStore::openForReading(const QString &path)
{
    // The reading constructor is private, so the store is made here rather than with make_unique.
    return std::unique_ptr<SqliteHistoryStore>(new SqliteHistoryStore(path, ReadOnlyTag{}));
}

SqliteHistoryStore::SqliteHistoryStore(const QString &path, ReadOnlyTag)
    : m_path(path), m_connectionName(nextConnectionName()), m_readOnly(true)
{
    openReadOnly();
}

// Opens an existing file for reading only: a plain read-only open first, then, failing that, the
// immutable open described below.
void SqliteHistoryStore::openReadOnly()
{
    using namespace HistorySchema;
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connectionName);
    if (!db.isValid()) {
        turnOff(Problem::Unusable, QStringLiteral("the SQLite driver of Qt SQL is not installed"));
        return;
    }
    const QString file = sqliteFileName(m_path);
    QSqlError error;
    std::optional<FileKind> kind = openForLooking(db, file, false, error);
    // A reader that may not write the folder cannot make the shared-memory index that WAL mode needs when
    // no recorder has the file open (no -wal or -shm beside it). Then nothing is being written, and the
    // file is read as unchanging. With a -wal file left beside it, that would miss what the -wal holds.
    const int code = primaryCode(error);
    // The fallback is tried only for errors of permission or opening, on a regular file with no
    // -wal beside it.
    if (!kind && (code == kReadOnly || code == kCantOpen) && QFileInfo(file).isFile() &&
        !QFileInfo::exists(file + QStringLiteral("-wal"))) {
        db.close();
        error = {};
        kind = openForLooking(db, file, true, error);
    }
    if (!kind) {
        turnOff(error);
        return;
    }
    // Made before the checks below, so that the destructor closes this connection whatever the
    // file turns out to be.
    m_connection = std::make_unique<Connection>(db);
    if (*kind != FileKind::History) {
        turnOff(Problem::NotHistory);
        return;
    }
    const std::optional<int> fileVersion = version(db, error);
    if (!fileVersion) {
        turnOff(error);
        return;
    }
    // Older files gain their summaries only when written to, which reading never does.
    if (*fileVersion < kVersion) {
        turnOff(Problem::OlderFile);
        return;
    }
    // A newer file passes when it only added tables or columns; when it lacks one this version
    // reads, it is reported as newer.
    if (error = checkReadable(db); error.isValid()) {
        if (*fileVersion > kVersion)
            turnOff(Problem::NewerFile);
        else
            turnOff(error);
    }
}

// An empty file or a history file passes; anything else turns the store off as not history.
bool SqliteHistoryStore::isHistoryFile(QSqlDatabase &db)
{
    QSqlError error;
    const std::optional<HistorySchema::FileKind> kind = HistorySchema::fileKind(db, error);
    if (!kind) {
        turnOff(error);
        return false;
    }
    if (*kind == HistorySchema::FileKind::Other) {
        turnOff(Problem::NotHistory);
        return false;
    }
    return true;
}

// The texts of a reading store; every problem without its own text is shown as a failed read with
// its detail.
QString SqliteHistoryStore::readingProblem() const
{
    const S &s = S::current();
    const QString file = QDir::toNativeSeparators(m_path);
    switch (m_problem) {
    case Problem::None:
        return {};
    case Problem::NotHistory:
        return s.historyReadNotOurs.arg(file);
    case Problem::Damaged:
        return s.historyReadDamaged.arg(file);
    case Problem::NewerFile:
        return s.historyReadNewer.arg(file);
    case Problem::OlderFile:
        return s.historyReadOlder.arg(file);
    default:
        return s.historyReadFailed.arg(file, m_problemDetail);
    }
}
