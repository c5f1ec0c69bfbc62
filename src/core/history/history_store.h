#pragma once

#include "history_types.h"

#include <QList>
#include <QString>
#include <chrono>
#include <functional>
#include <optional>

// How long a commit waits for another writer's lock on the file before it gives up for now.
inline constexpr std::chrono::milliseconds kHistoryLockWait{250};

// Where readings and events are kept. One real implementation on SQLite (platform); tests use it on a
// temporary file or in memory. All calls are on the one event loop and return quickly: writes go to a
// batch that commit() writes in one transaction, and tier upkeep is done in small steps by thinStep().
//
// A store that fails (full disk, read-only directory, damaged file) turns itself off: from then on
// isEnabled() is false, problem() says why in the user's words, every write is dropped and every query
// gives nothing. Nothing else of the program is affected. A file locked by another writer is no failure:
// the rows stay pending, up to a bound per board, until a later commit gets the lock.
class HistoryStore
{
public:
    virtual ~HistoryStore() = default;

    virtual bool isEnabled() const = 0;
    virtual QString problem() const = 0;

    // Buffered until the next commit() that gets the file's lock. A board's oldest pending reading is
    // dropped (and counted lost) once it has kPendingReadingsPerBoard waiting.
    virtual void addSample(const QString &board, const QString &boardName, const HistorySample &sample) = 0;
    virtual void addEvent(const HistoryEvent &event) = 0;
    // Writes the buffered rows in one transaction, waiting up to `lockWait` for another writer's lock.
    // False when the lock stayed taken: the rows stay buffered for the next commit.
    virtual bool commit(std::chrono::milliseconds lockWait) = 0;
    bool commit() { return commit(kHistoryLockWait); }
    virtual HistoryTally tally() const = 0;

    // An hour of readings at one a second.
    static constexpr int kPendingReadingsPerBoard = 3600;
    static constexpr int kPendingEvents = 3600;

    // One small step of tier upkeep as of `nowMs` (summarise raw readings older than the raw span into
    // minute rows, minute rows older than theirs into hour rows, delete what was summarised). True while
    // there is more to do.
    virtual bool thinStep(qint64 nowMs) = 0;

    virtual QList<HistoryBoard> boards() const = 0;
    // Rows of `tier` with startMs in [fromMs, toMs), oldest first. Every period that has readings has
    // its minute and hour row from the moment those readings are committed, so any span of any tier
    // gives one row per period with readings, also before tier upkeep has run.
    virtual QList<HistoryRow> rows(const QString &board, qint64 fromMs, qint64 toMs,
                                   HistoryTier tier) const = 0;
    // The rows that rows() gives, handed to `take` one at a time as they are read, so that a long span is
    // never held whole; stops when `take` returns false.
    virtual void forEachRow(const QString &board, qint64 fromMs, qint64 toMs, HistoryTier tier,
                            const std::function<bool(const HistoryRow &)> &take) const
    {
        for (const HistoryRow &row : rows(board, fromMs, toMs, tier)) {
            if (!take(row))
                return;
        }
    }
    virtual QList<HistoryEvent> events(const std::optional<QString> &board, qint64 fromMs,
                                       qint64 toMs) const = 0;
};
