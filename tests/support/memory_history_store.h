/*
 * Keeps each board's rows in three time-keyed maps, one per tier, and holds added samples and
 * events in pending lists until commit() moves them into the raw map and the event list.
 * thinStep() folds the oldest whole minute or hour behind a retention cutoff into the next tier,
 * one period per call, merging it with any row already stored there. rows() builds the minute and
 * hour views on every call by summarising finer rows into periods and combining them with stored
 * coarser rows. Once a problem text is set, boards(), rows() and events() return nothing, and
 * additions only raise the lost counters.
 */
#pragma once

#include "core/history/history_store.h"

#include <QHash>
#include <QMap>
#include <algorithm>
#include <limits>

// A history store in memory with the interface's semantics: rows are seen only once committed, tier
// upkeep moves readings older than the raw span into minute rows and minute rows older than theirs into
// hour rows, a step at a time, and minute and hour queries are made from what is kept at finer tiers
// where no row is stored yet. failAtNextCommit() stands for a full disk, turnOff() for a store that
// could not be opened, setLocked() for a file another writer holds; insert() puts rows of any tier in
// directly (a month of hour rows without a month of readings).
class MemoryHistoryStore : public HistoryStore
{
public:
    explicit MemoryHistoryStore(HistoryRetention retention = {}) : m_retention(retention) {}

    static constexpr qint64 kMinuteMs = 60 * 1000;
    static constexpr qint64 kHourMs = 60 * kMinuteMs;

    // The failure lands at the next commit() that runs unlocked; from then on the store counts as
    // turned off, with this text as its problem.
    void failAtNextCommit(QString problem) { m_pendingFailure = std::move(problem); }
    void turnOff(QString problem) { m_problem = std::move(problem); }
    void setLocked(bool locked) { m_locked = locked; }
    void insert(const QString &board, HistoryTier tier, const QList<HistoryRow> &rows)
    {
        Board &b = m_boards[board];
        // Rows are keyed by startMs, so a row for a start already kept replaces it.
        QMap<qint64, HistoryRow> &kept = tier == HistoryTier::Raw      ? b.raw
                                         : tier == HistoryTier::Minute ? b.minute
                                                                       : b.hour;
        for (const HistoryRow &row : rows)
            kept.insert(row.startMs, row);
    }
    // How often rows() was asked, and the start of the latest span asked for.
    int queries() const { return m_queries; }
    qint64 lastFromMs() const { return m_lastFromMs; }
    int commits() const { return m_commits; }
    // Counts both samples and events, unlike tally().pending, which counts samples only.
    qsizetype pendingRows() const { return m_pendingSamples.size() + m_pendingEvents.size(); }

    // The one-reading row, and the summary of rows of one period, as the interface describes them.
    static HistoryRow rowOf(const HistorySample &sample)
    {
        // A single reading is its own minimum, mean and maximum, with count 1 and its start at the
        // reading's time.
        return HistoryRow{sample.timeMs, 1, sample, sample, sample};
    }

    // Count is the sum of the parts. Every number field takes the least of the parts' minima, the
    // greatest of their maxima and the count-weighted mean of their means; for example, means 10
    // (count 2) and 13 (count 1) give (20 + 13) / 3 = 11. At least one row is needed, because the
    // flag fields read rows.last().
    static HistoryRow summarise(const QList<HistoryRow> &rows, qint64 startMs)
    {
        HistoryRow out;
        out.startMs = startMs;
        for (const HistoryRow &row : rows)
            out.count += row.count;
        const auto fold = [&](auto field, auto pick) {
            // pick selects the statistic in the order of targets below (0 minimum, 1 mean, 2
            // maximum), and the start value is the identity for that fold.
            double value = pick == 0   ? std::numeric_limits<double>::max()
                           : pick == 2 ? std::numeric_limits<double>::lowest()
                                       : 0.0;
            for (const HistoryRow &row : rows) {
                if (pick == 0)
                    value = std::min(value, field(row.min));
                else if (pick == 2)
                    value = std::max(value, field(row.max));
                else
                    value += field(row.mean) * row.count;
            }
            return pick == 1 ? value / out.count : value;
        };
        // Lists are folded index by index up to the longest mean list. A part whose list is
        // shorter is skipped at that index, so the mean there is weighted only by the parts that
        // have it; for example, cell lists of 4 and 3 values give a fourth value from the first
        // part alone.
        const auto foldList = [&](auto list, int pick) {
            qsizetype size = 0;
            for (const HistoryRow &row : rows)
                size = std::max(size, list(row.mean).size());
            QList<double> values;
            for (qsizetype i = 0; i < size; ++i) {
                double value = pick == 0   ? std::numeric_limits<double>::max()
                               : pick == 2 ? std::numeric_limits<double>::lowest()
                                           : 0.0;
                int weight = 0;
                for (const HistoryRow &row : rows) {
                    const HistorySample &s = pick == 0 ? row.min : pick == 2 ? row.max : row.mean;
                    if (i >= list(s).size())
                        continue;
                    if (pick == 0)
                        value = std::min(value, list(s)[i]);
                    else if (pick == 2)
                        value = std::max(value, list(s)[i]);
                    else
                        value += list(s)[i] * row.count;
                    weight += row.count;
                }
                values << (pick == 1 ? value / weight : value);
            }
            return values;
        };
        HistorySample *targets[] = {&out.min, &out.mean, &out.max};
        for (int pick = 0; pick < 3; ++pick) {
            HistorySample &s = *targets[pick];
            s.timeMs = startMs;
            s.packVoltage = fold([](const HistorySample &x) { return x.packVoltage; }, pick);
            s.current = fold([](const HistorySample &x) { return x.current; }, pick);
            s.soc = fold([](const HistorySample &x) { return x.soc; }, pick);
            s.remainingAh = fold([](const HistorySample &x) { return x.remainingAh; }, pick);
            s.cellVoltages = foldList(
                [](const HistorySample &x) -> const QList<double> & { return x.cellVoltages; }, pick);
            s.temperatures = foldList(
                [](const HistorySample &x) -> const QList<double> & { return x.temperatures; }, pick);
            // Flag words are not folded: minimum and mean take the last part's mean words, which
            // in merged() and thinOne() is the latest finer row.
            const HistorySample &last = rows.last().mean;
            s.protection1 = last.protection1;
            s.protection2 = last.protection2;
            s.protection3 = last.protection3;
            s.statusBits = last.statusBits;
        }
        // The maximum instead ORs the maximum words of every part, so a bit raised in any part
        // stays visible after summarising.
        out.max.protection1 = out.max.protection2 = out.max.protection3 = out.max.statusBits = 0;
        for (const HistoryRow &row : rows) {
            out.max.protection1 |= row.max.protection1;
            out.max.protection2 |= row.max.protection2;
            out.max.protection3 |= row.max.protection3;
            out.max.statusBits |= row.max.statusBits;
        }
        return out;
    }

    bool isEnabled() const override { return m_problem.isEmpty(); }
    QString problem() const override { return m_problem; }

    // When turned off, a sample is dropped and counted as lost at once rather than queued.
    void addSample(const QString &board, const QString &boardName, const HistorySample &sample) override
    {
        if (isEnabled())
            m_pendingSamples.append({board, boardName, sample});
        else
            ++m_tally.lost;
    }
    void addEvent(const HistoryEvent &event) override
    {
        if (isEnabled())
            m_pendingEvents.append(event);
        else
            ++m_tally.eventsLost;
    }
    using HistoryStore::commit;
    // The order matters. A turned-off store returns true without counting a commit. A locked one
    // counts it, keeps everything pending and returns false. An armed failure turns the store off
    // and counts the pending rows as lost. Only after these checks are samples kept.
    bool commit(std::chrono::milliseconds) override
    {
        if (!isEnabled())
            return true;
        ++m_commits;
        if (m_locked)
            return false;
        if (!m_pendingFailure.isEmpty()) {
            m_problem = m_pendingFailure;
            m_tally.lost += m_pendingSamples.size();
            m_tally.eventsLost += m_pendingEvents.size();
            m_pendingSamples.clear();
            m_pendingEvents.clear();
            return true;
        }
        m_tally.kept += m_pendingSamples.size();
        for (const Pending &p : std::as_const(m_pendingSamples)) {
            Board &board = m_boards[p.board];
            board.name = p.name;
            // Samples with the same board and time overwrite each other, though each still adds to
            // kept; the board takes the name of its latest committed sample.
            board.raw.insert(p.sample.timeMs, rowOf(p.sample));
        }
        m_events.append(m_pendingEvents);
        m_pendingSamples.clear();
        m_pendingEvents.clear();
        return true;
    }
    HistoryTally tally() const override
    {
        HistoryTally tally = m_tally;
        // Only samples count as pending here; queued events do not.
        tally.pending = m_pendingSamples.size();
        return tally;
    }

    // Each step moves at most one period of one board.
    bool thinStep(qint64 nowMs) override
    {
        if (!isEnabled())
            return false;
        for (Board &board : m_boards) {
            // Boards are tried in name order, raw-to-minute before minute-to-hour. Cutoffs count
            // back from nowMs by the retention spans; for example, nowMs 10,000,000 with rawMs
            // 3,600,000 moves raw rows only from minutes that end by 6,400,000.
            if (thinOne(board.raw, board.minute, nowMs - m_retention.rawMs, kMinuteMs) ||
                thinOne(board.minute, board.hour, nowMs - m_retention.minuteMs, kHourMs))
                return true;
        }
        return false;
    }

    QList<HistoryBoard> boards() const override
    {
        QList<HistoryBoard> out;
        if (!isEnabled())
            return out;
        for (auto it = m_boards.cbegin(); it != m_boards.cend(); ++it) {
            // firstMs starts at the largest qint64 so the first row's start replaces it. firstMs
            // and lastMs are row starts of any tier, not reading times within a period.
            HistoryBoard b{it.key(), it->name, std::numeric_limits<qint64>::max(), 0, 0};
            for (const auto *tier : {&it->raw, &it->minute, &it->hour}) {
                for (const HistoryRow &row : *tier) {
                    b.firstMs = std::min(b.firstMs, row.startMs);
                    b.lastMs = std::max(b.lastMs, row.startMs);
                    b.count += row.count;
                }
            }
            // Boards left with no rows, such as one given an empty insert(), are not listed.
            if (b.count > 0)
                out << b;
        }
        return out;
    }

    QList<HistoryRow> rows(const QString &board, qint64 fromMs, qint64 toMs, HistoryTier tier) const override
    {
        // Counted before the enabled check, so queries against a turned-off store still show up in
        // queries().
        ++m_queries;
        m_lastFromMs = fromMs;
        if (!isEnabled() || !m_boards.contains(board))
            return {};
        const Board &b = m_boards[board];
        // Raw rows are the base. For Minute they are summarised into minutes and merged with
        // stored minute rows; for Hour that minute view is summarised again into hours, so hour
        // rows also reflect raw readings not yet thinned.
        QMap<qint64, HistoryRow> out = b.raw;
        if (tier != HistoryTier::Raw)
            out = merged(b.minute, out, kMinuteMs);
        if (tier == HistoryTier::Hour)
            out = merged(b.hour, out, kHourMs);
        QList<HistoryRow> list;
        // Rows are selected by start, with fromMs inclusive and toMs exclusive.
        for (auto it = out.lowerBound(fromMs); it != out.cend() && it.key() < toMs; ++it)
            list << *it;
        return list;
    }

    QList<HistoryEvent> events(const std::optional<QString> &board, qint64 fromMs, qint64 toMs) const override
    {
        QList<HistoryEvent> out;
        if (!isEnabled())
            return out;
        for (const HistoryEvent &event : m_events)
            if ((!board || event.board == *board) && event.timeMs >= fromMs && event.timeMs < toMs)
                out << event;
        // A stable sort keeps events with equal times in the order they were committed.
        std::stable_sort(out.begin(), out.end(),
                         [](const HistoryEvent &a, const HistoryEvent &b) { return a.timeMs < b.timeMs; });
        return out;
    }

private:
    struct Pending
    {
        QString board;
        QString name;
        HistorySample sample;
    };
    struct Board
    {
        QString name;
        QMap<qint64, HistoryRow> raw;    // by time
        QMap<qint64, HistoryRow> minute; // by start of the minute
        QMap<qint64, HistoryRow> hour;   // by start of the hour
    };

    // Floors toward minus infinity, also for negative times: ms -1 with a 60000 period gives
    // -60000, not 0.
    static qint64 periodStart(qint64 ms, qint64 period) { return ms - ((ms % period) + period) % period; }

    // The stored rows of the coarser tier, and summaries of the finer rows for the periods it lacks.
    static QMap<qint64, HistoryRow> merged(const QMap<qint64, HistoryRow> &stored,
                                           const QMap<qint64, HistoryRow> &finer, qint64 period)
    {
        // Stored periods with no finer rows pass through unchanged; a period that has both gets
        // one summary of the stored row followed by its finer rows in time order.
        QMap<qint64, QList<HistoryRow>> groups;
        for (const HistoryRow &row : finer)
            groups[periodStart(row.startMs, period)] << row;
        QMap<qint64, HistoryRow> out = stored;
        for (auto it = groups.cbegin(); it != groups.cend(); ++it) {
            QList<HistoryRow> parts = it.value();
            if (out.contains(it.key()))
                parts.prepend(out[it.key()]);
            out[it.key()] = summarise(parts, it.key());
        }
        return out;
    }

    // Summarises the oldest whole period of `finer` before `cutoffMs` into `coarser`.
    static bool thinOne(QMap<qint64, HistoryRow> &finer, QMap<qint64, HistoryRow> &coarser, qint64 cutoffMs,
                        qint64 period)
    {
        // Only the first key is looked at, so rows are thinned oldest first, and nothing moves
        // while the oldest row is at or past the cutoff.
        if (finer.isEmpty() || finer.firstKey() >= cutoffMs)
            return false;
        const qint64 start = periodStart(finer.firstKey(), period);
        // The whole period must end by the cutoff. For example, with first key 125000 and period
        // 60000 the start is 120000, and with cutoff 170000 nothing moves because 180000 > 170000.
        if (start + period > cutoffMs)
            return false;
        QList<HistoryRow> parts;
        // An existing coarser row is folded in as one more part, so repeated thinning of the same
        // period accumulates.
        if (coarser.contains(start))
            parts << coarser[start];
        while (!finer.isEmpty() && finer.firstKey() < start + period)
            parts << finer.take(finer.firstKey());
        coarser[start] = summarise(parts, start);
        return true;
    }

    HistoryRetention m_retention;
    QString m_problem;
    QString m_pendingFailure;
    bool m_locked = false;
    HistoryTally m_tally;
    int m_commits = 0;
    // Mutable so that the const rows() can record its calls.
    mutable int m_queries = 0;
    mutable qint64 m_lastFromMs = 0;
    QList<Pending> m_pendingSamples;
    QList<HistoryEvent> m_pendingEvents;
    QMap<QString, Board> m_boards;
    QList<HistoryEvent> m_events;
};
