#pragma once

#include "history_types.h"

#include <QList>
#include <QString>
#include <functional>
#include <optional>

// Where readings and events are kept. One real implementation on SQLite (platform); tests use it on a
// temporary file or in memory. All calls are on the one event loop and return quickly: writes go to a
// batch that commit() writes in one transaction, and tier upkeep is done in small steps by thinStep().
//
// A store that fails (full disk, read-only directory, damaged file) turns itself off: from then on
// isEnabled() is false, problem() says why in the user's words, every write is dropped and every query
// gives nothing. Nothing else of the program is affected.
class HistoryStore
{
public:
    virtual ~HistoryStore() = default;

    virtual bool isEnabled() const = 0;
    virtual QString problem() const = 0;

    // Buffered until the next commit().
    virtual void addSample(const QString &board, const QString &boardName, const HistorySample &sample) = 0;
    virtual void addEvent(const HistoryEvent &event) = 0;
    // Writes the buffered rows in one transaction.
    virtual void commit() = 0;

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
