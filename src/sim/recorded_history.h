#pragma once

#include "sim/simulation_options.h"

#include <QtGlobal>

class HistoryStore;

// What generateRecordedHistory() put into the store.
struct RecordedHistory
{
    qint64 readings = 0;
    qint64 events = 0;
};

// A past of the simulated board for a new user to look at: the `days` days up to shortly before `nowMs`,
// generated on the board's own battery model (its seed and design capacity) and committed to `store`.
// Readings are a minute apart, and a second apart over the last hour, so that every span of the
// History page draws as it would after real use; a stretch of a few hours on the third day has none
// (the link was lost, and came back), and the recording ends ten minutes before `nowMs`, where the
// live recording takes over.
RecordedHistory generateRecordedHistory(HistoryStore &store, const SimulationOptions &board, qint64 nowMs,
                                        int days);
