#pragma once

#include "core/history/history_span.h"
#include "core/history/history_types.h"

#include <QList>
#include <cmath>

// A reading of a `cells`-cell pack at `timeMs` that drifts slowly: cell `drifting` sags by up to 40 mV.
inline HistorySample generatedSample(qint64 timeMs, int cells = 16, int drifting = 4)
{
    const double phase = double(timeMs % (qint64(6) * 3600 * 1000)) / (6.0 * 3600 * 1000) * 2 * M_PI;
    HistorySample s;
    s.timeMs = timeMs;
    s.soc = 50 + 40 * std::sin(phase);
    s.current = 20 * std::cos(phase);
    s.remainingAh = s.soc;
    for (int c = 0; c < cells; ++c) {
        double v = 3.20 + 0.001 * s.soc + 0.002 * c;
        if (c == drifting)
            v -= 0.040 * (0.5 + 0.5 * std::sin(phase));
        s.cellVoltages.append(v);
    }
    s.packVoltage = 0;
    for (const double v : s.cellVoltages)
        s.packVoltage += v;
    s.temperatures = {25 + 3 * std::sin(phase), 26.0, 24.5, 30 + 5 * std::sin(phase)};
    return s;
}

// Rows of one tier from `fromMs` to `toMs`, one per period, from generated readings.
inline QList<HistoryRow> generatedRows(qint64 fromMs, qint64 toMs, HistoryTier tier, int cells = 16)
{
    QList<HistoryRow> rows;
    const qint64 period = historyTierPeriodMs(tier);
    for (qint64 t = fromMs / period * period; t < toMs; t += period) {
        const HistorySample s = generatedSample(t, cells);
        rows.append(HistoryRow{t, tier == HistoryTier::Raw ? 1 : int(period / 1000), s, s, s});
    }
    return rows;
}
