/*
 * An in-memory HistoryStore for page tests. addSample and addEvent queue only while enabled.
 * commit turns the queued readings into per-board raw rows and appends events to a list kept in
 * time order, and insert lets a test put rows of any tier directly. rows returns stored rows and,
 * for minute and hour, merges finer rows (raw into minute, minute into hour) for periods after the
 * last stored row of that tier. Public counters show tests how often the page committed and
 * queried. generatedSample and generatedRows make smooth synthetic readings and rows without using
 * a store.
 */
#pragma once

#include "core/history/history_span.h"
#include "core/history/history_store.h"

#include <QHash>
#include <QMap>
#include <algorithm>
#include <cmath>

// A HistoryStore in memory, for the page's tests and benchmarks. Rows of each tier can be put in
// directly (a month of hour rows without a month of readings); minute and hour rows are otherwise made
// from the finer tier for the periods after the last stored row, as the interface promises.
class MemoryHistoryStore : public HistoryStore
{
public:
    // Tests set this and problemText directly. When false, writes are dropped and queries return
    // nothing.
    bool enabled = true;
    QString problemText;

    bool isEnabled() const override { return enabled; }
    QString problem() const override { return problemText; }

    void addSample(const QString &board, const QString &boardName, const HistorySample &sample) override
    {
        if (enabled)
            m_pending.append({board, boardName, sample});
    }
    void addEvent(const HistoryEvent &event) override
    {
        if (enabled)
            m_pendingEvents.append(event);
    }
    void commit() override
    {
        QHash<QString, QList<HistoryRow>> batches;
        for (const Pending &p : std::as_const(m_pending)) {
            // The name comes from the board's last pending reading, so an empty name replaces an
            // earlier one.
            m_names[p.board] = p.name;
            // Each reading becomes a raw row with count 1 and the reading as its min, mean and
            // max.
            batches[p.board].append(HistoryRow{p.sample.timeMs, 1, p.sample, p.sample, p.sample});
        }
        for (auto it = batches.begin(); it != batches.end(); ++it)
            insert(it.key(), HistoryTier::Raw, it.value());
        m_pending.clear();
        m_events.append(m_pendingEvents);
        // A stable sort keeps commit order among events with the same time.
        std::stable_sort(m_events.begin(), m_events.end(),
                         [](const HistoryEvent &a, const HistoryEvent &b) { return a.timeMs < b.timeMs; });
        m_pendingEvents.clear();
        // Counts every call, including those with nothing pending.
        ++commits;
    }
    // Never deletes anything.
    bool thinStep(qint64) override { return false; }

    // Stored rows of one tier, kept in time order.
    void insert(const QString &board, HistoryTier tier, const QList<HistoryRow> &rows)
    {
        // operator[] creates the board's entry and the tier's list on first use.
        QList<HistoryRow> &kept = m_rows[board][tier];
        kept.append(rows);
        // Rows stay sorted by start because stored() binary-searches them.
        std::stable_sort(kept.begin(), kept.end(),
                         [](const HistoryRow &a, const HistoryRow &b) { return a.startMs < b.startMs; });
        // Adds an empty name for a board inserted directly, keeping any name commit recorded.
        m_names.insert(board, m_names.value(board));
    }

    QList<HistoryBoard> boards() const override
    {
        QList<HistoryBoard> out;
        if (!enabled)
            return out;
        for (auto it = m_rows.begin(); it != m_rows.end(); ++it) {
            HistoryBoard board{it.key(), m_names.value(it.key()), 0, 0, 0};
            bool first = true;
            for (const QList<HistoryRow> &rows : it.value()) {
                if (rows.isEmpty())
                    continue;
                // First and last times are taken over stored rows of every tier, and count sums
                // them all. For example, 60 raw readings plus an inserted hour row of count 3600
                // give 3660.
                board.firstMs = first ? rows.first().startMs : std::min(board.firstMs, rows.first().startMs);
                board.lastMs = first ? rows.last().startMs : std::max(board.lastMs, rows.last().startMs);
                first = false;
                for (const HistoryRow &row : rows)
                    board.count += row.count;
            }
            out.append(board);
        }
        return out;
    }

    QList<HistoryRow> rows(const QString &board, qint64 fromMs, qint64 toMs, HistoryTier tier) const override
    {
        // Recorded even when disabled, so tests can see every query the page made.
        ++queries;
        lastFromMs = fromMs;
        if (!enabled)
            return {};
        return rowsOf(board, fromMs, toMs, tier);
    }

    QList<HistoryEvent> events(const std::optional<QString> &board, qint64 fromMs, qint64 toMs) const override
    {
        QList<HistoryEvent> out;
        if (!enabled)
            return out;
        for (const HistoryEvent &e : m_events) {
            // Events in [fromMs, toMs); an empty optional board matches all boards.
            if ((!board || e.board == *board) && e.timeMs >= fromMs && e.timeMs < toMs)
                out.append(e);
        }
        return out;
    }

    int commits = 0;
    // mutable because rows() is const.
    mutable int queries = 0;
    mutable qint64 lastFromMs = 0;

private:
    struct Pending
    {
        QString board;
        QString name;
        HistorySample sample;
    };

    QList<HistoryRow> stored(const QString &board, HistoryTier tier, qint64 fromMs, qint64 toMs) const
    {
        const QList<HistoryRow> all = m_rows.value(board).value(tier);
        // The two lower bounds select rows whose start lies in [fromMs, toMs). The second search
        // starts from the first.
        const auto first = std::lower_bound(all.begin(), all.end(), fromMs,
                                            [](const HistoryRow &r, qint64 t) { return r.startMs < t; });
        const auto last = std::lower_bound(first, all.end(), toMs,
                                           [](const HistoryRow &r, qint64 t) { return r.startMs < t; });
        return QList<HistoryRow>(first, last);
    }

    QList<HistoryRow> rowsOf(const QString &board, qint64 fromMs, qint64 toMs, HistoryTier tier) const
    {
        QList<HistoryRow> out = stored(board, tier, fromMs, toMs);
        if (tier == HistoryTier::Raw)
            return out;
        const qint64 period = historyTierPeriodMs(tier);
        const QList<HistoryRow> kept = m_rows.value(board).value(tier);
        // covered is the first time not already answered by stored rows of this tier: the end of
        // the last stored row's period, or fromMs if that is later. With hour rows stored up to
        // one starting at 10:00, covered is 11:00.
        const qint64 covered = kept.isEmpty() ? fromMs : std::max(fromMs, kept.last().startMs + period);
        const HistoryTier finer = tier == HistoryTier::Hour ? HistoryTier::Minute : HistoryTier::Raw;
        // Periods starting inside the span take every finer row of the period.
        const qint64 start = covered / period * period;
        // For hour rows this recurses through minute rows, which in turn come from raw rows.
        const QList<HistoryRow> parts = rowsOf(board, start, toMs, finer);
        for (const HistoryRow &part : parts) {
            const qint64 periodStart = part.startMs / period * period;
            // Drops periods that start before the span or inside stored coverage. With fromMs = 61
            // 000 on the minute tier, raw rows from 60 000 are fetched but their period starts
            // before fromMs, so only periods starting inside the span are built.
            if (periodStart < fromMs || periodStart < covered)
                continue;
            // Finer rows arrive in time order, so a change in period start begins a new row.
            if (out.isEmpty() || out.last().startMs != periodStart)
                out.append(HistoryRow{periodStart, 0, part.min, {}, part.max});
            merge(out.last(), part);
        }
        return out;
    }

    // Means are weighted by count. With 2 readings at a mean of 50 V merged with a part of 1 at 53
    // V, the result is (50·2 + 53·1) / 3 = 51 V.
    static void merge(HistoryRow &into, const HistoryRow &part)
    {
        const int before = into.count;
        const int total = before + part.count;
        const auto mix = [&](double a, double b) { return (a * before + b * part.count) / total; };
        const auto each = [](QList<double> &a, const QList<double> &b, auto op) {
            // The shorter list is first grown with zeros to the longer one's size.
            a.resize(std::max(a.size(), b.size()));
            for (qsizetype i = 0; i < b.size(); ++i)
                a[i] = op(a[i], b[i]);
        };
        HistorySample &mean = into.mean;
        if (before == 0) {
            mean = part.mean;
        } else {
            mean.packVoltage = mix(mean.packVoltage, part.mean.packVoltage);
            mean.current = mix(mean.current, part.mean.current);
            mean.soc = mix(mean.soc, part.mean.soc);
            mean.remainingAh = mix(mean.remainingAh, part.mean.remainingAh);
            each(mean.cellVoltages, part.mean.cellVoltages, mix);
            each(mean.temperatures, part.mean.temperatures, mix);
            const auto low = [](double a, double b) { return std::min(a, b); };
            const auto high = [](double a, double b) { return std::max(a, b); };
            HistorySample &min = into.min;
            HistorySample &max = into.max;
            min.packVoltage = std::min(min.packVoltage, part.min.packVoltage);
            max.packVoltage = std::max(max.packVoltage, part.max.packVoltage);
            min.current = std::min(min.current, part.min.current);
            max.current = std::max(max.current, part.max.current);
            min.soc = std::min(min.soc, part.min.soc);
            max.soc = std::max(max.soc, part.max.soc);
            each(min.cellVoltages, part.min.cellVoltages, low);
            each(max.cellVoltages, part.max.cellVoltages, high);
            each(min.temperatures, part.min.temperatures, low);
            each(max.temperatures, part.max.temperatures, high);
            // Max flags are ORed, so a bit set in any part stays set.
            max.protection1 |= part.max.protection1;
            max.protection2 |= part.max.protection2;
            max.protection3 |= part.max.protection3;
            max.statusBits |= part.max.statusBits;
            for (HistorySample *s : {&min, &mean}) {
                s->protection1 = part.mean.protection1;
                s->protection2 = part.mean.protection2;
                s->protection3 = part.mean.protection3;
                s->statusBits = part.mean.statusBits;
            }
        }
        // The mean's time is the period start, not a reading time.
        mean.timeMs = into.startMs;
        // Set last because mix above weighs by the count before this part.
        into.count = total;
    }

    QList<Pending> m_pending;
    QList<HistoryEvent> m_pendingEvents;
    QMap<QString, QHash<HistoryTier, QList<HistoryRow>>> m_rows;
    QHash<QString, QString> m_names;
    QList<HistoryEvent> m_events;
};

// A reading of a `cells`-cell pack at `timeMs` that drifts slowly: cell `drifting` sags by up to 40 mV.
inline HistorySample generatedSample(qint64 timeMs, int cells = 16, int drifting = 4)
{
    // Phase runs from 0 to 2π once every 6 hours of timeMs, so rows repeat with that period.
    const double phase = double(timeMs % (qint64(6) * 3600 * 1000)) / (6.0 * 3600 * 1000) * 2 * M_PI;
    HistorySample s;
    s.timeMs = timeMs;
    // SoC swings between 10 and 90, and current between −20 and 20.
    s.soc = 50 + 40 * std::sin(phase);
    s.current = 20 * std::cos(phase);
    s.remainingAh = s.soc;
    for (int c = 0; c < cells; ++c) {
        // At SoC 50, cell 0 reads 3.25 V and each higher cell reads 2 mV more.
        double v = 3.20 + 0.001 * s.soc + 0.002 * c;
        if (c == drifting)
            v -= 0.040 * (0.5 + 0.5 * std::sin(phase));
        s.cellVoltages.append(v);
    }
    // Pack voltage is the sum of the cells.
    s.packVoltage = 0;
    for (const double v : s.cellVoltages)
        s.packVoltage += v;
    // Four temperatures: two follow the phase and two are fixed.
    s.temperatures = {25 + 3 * std::sin(phase), 26.0, 24.5, 30 + 5 * std::sin(phase)};
    return s;
}

// Rows of one tier from `fromMs` to `toMs`, one per period, from generated readings.
inline QList<HistoryRow> generatedRows(qint64 fromMs, qint64 toMs, HistoryTier tier, int cells = 16)
{
    QList<HistoryRow> rows;
    const qint64 period = historyTierPeriodMs(tier);
    // Starts at the period containing fromMs. Minute rows from fromMs = 90 000 begin at 60 000.
    for (qint64 t = fromMs / period * period; t < toMs; t += period) {
        const HistorySample s = generatedSample(t, cells);
        // Counts assume one reading per second: 60 for a minute row, 3600 for an hour row and 1
        // for raw. Min, mean and max are the same sample.
        rows.append(HistoryRow{t, tier == HistoryTier::Raw ? 1 : int(period / 1000), s, s, s});
    }
    return rows;
}
