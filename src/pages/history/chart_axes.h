#pragma once

#include "widgets/chart_data.h"

#include <QList>
#include <utility>

// Axis ticks at round values: steps of 1, 2 or 5 times a power of ten for values, whole minutes,
// hours or days (in local time) for times.

// The value range to draw for data within [low, high]: 5 % room on either side; a flat line gets
// `minimumHalfRange` on either side.
std::pair<double, double> paddedRange(double low, double high, double minimumHalfRange);

// Three to about ten ticks inside [low, high], each text with as many decimals as the step needs.
QList<ChartTick> valueTicks(double low, double high);

// Three to six ticks inside [fromMs, toMs]; texts "HH:mm" below a day a step, "MM-dd" up to two
// weeks; longer spans tick on the first of a month ("yyyy-MM") or of a year ("yyyy").
// `utcOffsetSeconds` is the local time's offset, so that ticks fall on local whole hours and days.
QList<ChartTick> timeTicks(qint64 fromMs, qint64 toMs, int utcOffsetSeconds);
