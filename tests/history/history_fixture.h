#pragma once

#include "core/history/history_sample.h"

// A reading of a 16-cell pack that differs from its neighbours, in whole register units, so a stored and
// read-back sample compares equal to the one made here.
inline HistorySample historyFixtureSample(qint64 timeMs, qint64 index)
{
    HistoryUnits u;
    u.timeMs = timeMs;
    u.packVoltage = 5200 + index % 37;
    u.current = -25000 + (index * 7919) % 50000;
    u.soc = 9000 - index % 900;
    u.remainingAh = 2500 + index % 11;
    for (qint64 cell = 0; cell < 16; ++cell)
        u.cellVoltages.append(33000 + (index * 31 + cell * 17) % 200);
    u.temperatures = {250 + index % 5, 240, -50 - index % 3, 260, 0, 0, 0, 0};
    u.protection1 = index % 500 == 7 ? 0x0004 : 0;
    u.statusBits = 0x0003;
    return historySampleOf(u);
}
