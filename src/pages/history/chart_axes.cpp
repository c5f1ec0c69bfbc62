/*
 * Computes chart value ranges and axis ticks with their texts. paddedRange widens a data range,
 * and valueTicks picks a round step from multiples of the range's power of ten. timeTicks picks a
 * time step from a fixed list and hands spans too long for it to monthTicks. Time ticks are
 * aligned in local time by shifting with the given UTC offset.
 */
#include "chart_axes.h"

#include "core/l10n/number_format.h"

#include <QDateTime>
#include <array>
#include <cmath>

std::pair<double, double> paddedRange(double low, double high, double minimumHalfRange)
{
    // The negated test also catches NaN and the infinities of an empty range. For example, low =
    // high = 3.3 with 0.01 gives [3.29, 3.31]; a non-finite low centres the range on 0.
    if (!(high > low)) {
        const double centre = std::isfinite(low) ? low : 0;
        return {centre - minimumHalfRange, centre + minimumHalfRange};
    }
    // For example, [10, 20] becomes [9.5, 20.5].
    const double room = (high - low) * 0.05;
    return {low - room, high + room};
}

QList<ChartTick> valueTicks(double low, double high)
{
    QList<ChartTick> ticks;
    if (!(high > low) || !std::isfinite(low) || !std::isfinite(high))
        return ticks;
    // The largest step of 1, 2 or 5 times a power of ten that still gives three ticks.
    const double power = std::pow(10.0, std::floor(std::log10(high - low)));
    // Fallback when no candidate yields three ticks.
    double step = power / 10;
    // Example: 3.28..3.36 has power 0.01. A step of 0.05 gives floor(67.2) - ceil(65.6) + 1 = 2
    // ticks, so it is rejected; 0.02 gives 168 - 164 + 1 = 5, so it is chosen. The 1e-9 terms keep
    // bounds lying exactly on a multiple from being lost to rounding.
    for (const double candidate : {5 * power, 2 * power, power, power / 2, power / 5, power / 10}) {
        if (std::floor(high / candidate + 1e-9) - std::ceil(low / candidate - 1e-9) + 1 >= 3) {
            step = candidate;
            break;
        }
    }
    // Decimals follow the step's power of ten: 0.02 gives 2, 5 gives 0.
    const int decimals = std::max(0, int(-std::floor(std::log10(step) + 1e-9)));
    // The small allowance keeps the top tick when the accumulated steps land a hair above high.
    for (double at = std::ceil(low / step - 1e-9) * step; at <= high + step * 1e-9; at += step) {
        // Snaps a near-zero sum such as 1e-17 to 0, so the text carries no sign.
        const double shown = std::abs(at) < step * 1e-6 ? 0.0 : at;
        ticks.append({shown, formatFixed(shown, decimals)});
    }
    return ticks;
}

namespace {

// Ticks on the first of every `stepMonths`-th month (counted from year 0, so quarters and years fall on
// their usual months) in local time.
QList<ChartTick> monthTicks(qint64 fromMs, qint64 toMs, int utcOffsetSeconds)
{
    const auto local = [&](qint64 ms) {
        return QDateTime::fromMSecsSinceEpoch(ms, Qt::OffsetFromUTC, utcOffsetSeconds).date();
    };
    const QDate first = local(fromMs);
    const QDate last = local(toMs);
    const int months = (last.year() - first.year()) * 12 + last.month() - first.month() + 1;
    int stepMonths = 1;
    // Takes the first step giving at most six ticks. For example, a 14-month span gives 14 and
    // then 7 ticks for 1 and 2, and 4 for 3, so the step is 3; 1200 is kept when none fits.
    for (const int candidate : {1, 2, 3, 6, 12, 24, 60, 120, 240, 600, 1200}) {
        stepMonths = candidate;
        if (months / candidate <= 6)
            break;
    }
    const QString format = stepMonths >= 12 ? QStringLiteral("yyyy") : QStringLiteral("yyyy-MM");
    QList<ChartTick> ticks;
    int index = first.year() * 12 + first.month() - 1;
    // Rounds the month index up to a multiple of the step. May is index Y*12+4, which a step of 3
    // lifts to month index 6, July, because Y*12 is itself a multiple of 3.
    index = (index + stepMonths - 1) / stepMonths * stepMonths;
    for (;; index += stepMonths) {
        const QDate day(index / 12, index % 12 + 1, 1);
        const qint64 at =
            QDateTime(day, QTime(0, 0), Qt::OffsetFromUTC, utcOffsetSeconds).toMSecsSinceEpoch();
        if (at > toMs)
            break;
        // A first-of-month before fromMs (the start month's own first day) is skipped.
        if (at >= fromMs)
            ticks.append({qreal(at), day.toString(format)});
    }
    return ticks;
}

} // namespace

QList<ChartTick> timeTicks(qint64 fromMs, qint64 toMs, int utcOffsetSeconds)
{
    constexpr qint64 kMinute = 60 * 1000;
    constexpr qint64 kHour = 60 * kMinute;
    constexpr qint64 kDay = 24 * kHour;
    constexpr std::array<qint64, 14> kSteps{
        kMinute,   5 * kMinute, 10 * kMinute, 15 * kMinute, 30 * kMinute, kHour,    2 * kHour,
        3 * kHour, 6 * kHour,   12 * kHour,   kDay,         2 * kDay,     7 * kDay, 14 * kDay,
    };
    QList<ChartTick> ticks;
    if (toMs <= fromMs)
        return ticks;
    // Beyond some twelve weeks days are no round step: months and years are.
    if ((toMs - fromMs) / kSteps.back() > 6)
        return monthTicks(fromMs, toMs, utcOffsetSeconds);
    qint64 step = kSteps.back();
    // Takes the smallest step giving at most six ticks. For example, a 3-hour span rejects 15
    // minutes (12 ticks) and takes 30 minutes (6).
    for (const qint64 candidate : kSteps) {
        if ((toMs - fromMs) / candidate <= 6) {
            step = candidate;
            break;
        }
    }
    const qint64 offset = qint64(utcOffsetSeconds) * 1000;
    const qint64 localFrom = fromMs + offset;
    // Rounds up to a multiple of the step in local time, then shifts back: with a +8 h offset and
    // a one-day step, ticks fall on local midnights.
    qint64 at = (localFrom + step - 1) / step * step - offset;
    if (at < fromMs)
        at += step;
    // Steps of a day or more show the date; shorter steps show the time of day.
    const QString format = step >= kDay ? QStringLiteral("MM-dd") : QStringLiteral("HH:mm");
    for (; at <= toMs; at += step) {
        const QDateTime time = QDateTime::fromMSecsSinceEpoch(at, Qt::OffsetFromUTC, utcOffsetSeconds);
        ticks.append({qreal(at), time.toString(format)});
    }
    return ticks;
}
