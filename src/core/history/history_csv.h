#pragma once

#include "history_types.h"

#include <QByteArray>
#include <QList>

// Kept rows as CSV, in the columns of a live status row that a reading keeps: time, totalVoltage,
// totalCurrent, soc, capacity (remaining Ah), maxCellVoltage, minCellVoltage, maxVoltageDiff, the
// protection levels and the status text (in S::current()'s language), then tempCount, temp1..temp8,
// cellCount, cell1..cell32 (empty where the board has fewer). Minute and hour rows give the means in
// those columns and add count, then a Min and a Max column for every number (totalVoltageMin,
// totalVoltageMax, ..., cell32Min, cell32Max); their protection and status columns are those of the
// whole period. Times are ISO 8601 in UTC with milliseconds.
QByteArray historyCsvHeader(HistoryTier tier);
QByteArray historyCsvRow(const HistoryRow &row, HistoryTier tier);
QByteArray historyCsv(const QList<HistoryRow> &rows, HistoryTier tier);
