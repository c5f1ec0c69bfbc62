#pragma once

#include "history_types.h"

#include <QtGlobal>
#include <array>

// The stretches of time the History page offers, newest end at "now".
enum class HistorySpan { Hour, Day, Week, Month, All };

inline constexpr std::array<HistorySpan, 5> kHistorySpans{
    HistorySpan::Hour, HistorySpan::Day, HistorySpan::Week, HistorySpan::Month, HistorySpan::All};

// Rows per line a chart draws at most: enough for a smooth line at any window width, few enough to
// draw a month as fast as an hour.
inline constexpr qint64 kMaxPointsPerLine = 4000;

// Length of the span; 0 for All, whose length is that of the board's history.
qint64 historySpanMs(HistorySpan span);

// Nominal length of one row: a raw reading every second, a minute, an hour.
qint64 historyTierPeriodMs(HistoryTier tier);

// The finest tier that gives at most `maxPoints` rows over `spanMs`.
HistoryTier historyTierFor(qint64 spanMs, qint64 maxPoints = kMaxPointsPerLine);
