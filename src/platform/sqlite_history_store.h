#pragma once

#include "core/history/history_store.h"

#include <QHash>
#include <QString>
#include <deque>
#include <memory>
#include <optional>

class QSqlDatabase;
class QSqlError;

// The history in an SQLite file through Qt SQL's QSQLITE driver, or in memory. The file is in
// write-ahead-log mode and every commit() is one transaction, so a process killed at any moment loses at
// most the batch it had not committed and leaves a sound file. Readings are summarised into their minute
// and hour rows as they are committed; thinStep() then only deletes what is past its tier's span, a
// bounded number of rows a call.
class SqliteHistoryStore final : public HistoryStore
{
public:
    // An empty path keeps the history in memory for the life of the store. A missing folder is made.
    // A file that cannot be opened, written or read turns the store off at once (see problem()). A file
    // another process keeps locked for longer than the lock wait of opening is set up at a later commit.
    explicit SqliteHistoryStore(const QString &path, HistoryRetention retention = {});
    ~SqliteHistoryStore() override;

    // The history file at `path` for reading only: never created, migrated or written to, read while
    // another process records into it, and by a user who may not write it or its folder. A file that is
    // not Ohmtrail's history, or that this version cannot read, gives a store that is off and says why.
    static std::unique_ptr<SqliteHistoryStore> openForReading(const QString &path);

    SqliteHistoryStore(const SqliteHistoryStore &) = delete;
    SqliteHistoryStore &operator=(const SqliteHistoryStore &) = delete;

    QString path() const { return m_path; }
    HistoryRetention retention() const { return m_retention; }
    void setRetention(const HistoryRetention &retention)
    {
        m_retention = retention;
        m_thinDueMs.reset();
    }
    // The most rows one thinStep() deletes.
    void setThinStepRows(int rows) { m_thinStepRows = std::max(1, rows); }
    // How many readings of one board are kept in memory while the file is locked (at least 1).
    void setPendingLimit(int readingsPerBoard) { m_pendingLimit = std::max(1, readingsPerBoard); }
    // This store's Qt SQL connection (unique per store), for tests that constrain it.
    QString connectionName() const { return m_connectionName; }

    bool isEnabled() const override;
    QString problem() const override;

    void addSample(const QString &board, const QString &boardName, const HistorySample &sample) override;
    void addEvent(const HistoryEvent &event) override;
    using HistoryStore::commit;
    bool commit(std::chrono::milliseconds lockWait) override;
    HistoryTally tally() const override { return {m_kept, m_lost, m_pendingCount, m_eventsLost}; }

    bool thinStep(qint64 nowMs) override;

    QList<HistoryBoard> boards() const override;
    QList<HistoryRow> rows(const QString &board, qint64 fromMs, qint64 toMs, HistoryTier tier) const override;
    void forEachRow(const QString &board, qint64 fromMs, qint64 toMs, HistoryTier tier,
                    const std::function<bool(const HistoryRow &)> &take) const override;
    QList<HistoryEvent> events(const std::optional<QString> &board, qint64 fromMs,
                               qint64 toMs) const override;

private:
    struct ReadOnlyTag
    {
    };
    SqliteHistoryStore(const QString &path, ReadOnlyTag);
    struct Connection;
    struct PendingBoard
    {
        QString name;
        std::deque<HistorySample> samples;
    };
    enum class Problem { None, DiskFull, ReadOnly, Damaged, NewerFile, Unusable, NotHistory, OlderFile };

    void open();
    // The counterpart of open() for openForReading().
    void openReadOnly();
    // Refuses a file that holds something other than Ohmtrail's history.
    bool isHistoryFile(QSqlDatabase &db);
    QString readingProblem() const;
    // Write-ahead log, and the schema brought to this version inside one write transaction, so that
    // a second process doing the same at the same moment waits for it. False while the file is locked.
    bool setUp();
    // Sets SQLite's busy timeout when it differs; false when it could not be set.
    bool setLockWait(std::chrono::milliseconds wait);
    void dropPending();
    // The time after which something is past its tier's span, worked out when not known.
    std::optional<qint64> thinDueMs();
    // Turns the store off for good, keeping why.
    void turnOff(Problem problem, const QString &detail = {}) const;
    void turnOff(const QSqlError &error) const;

    QString m_path;
    QString m_connectionName;
    HistoryRetention m_retention;
    int m_thinStepRows = 2000;
    std::unique_ptr<Connection> m_connection;
    bool m_ready = false;
    std::optional<std::chrono::milliseconds> m_lockWait;
    int m_pendingLimit = kPendingReadingsPerBoard;
    QList<QString> m_pendingOrder; // boards in the order their first pending reading came
    QHash<QString, PendingBoard> m_pendingSamples;
    QList<HistoryEvent> m_pendingEvents;
    qint64 m_pendingCount = 0;
    qint64 m_kept = 0;
    mutable qint64 m_lost = 0;
    qint64 m_eventsLost = 0;
    std::optional<qint64> m_thinDueMs;
    bool m_readOnly = false;
    mutable Problem m_problem = Problem::None;
    mutable QString m_problemDetail;
};
