/*
 * Maps history spans and tiers to lengths in milliseconds and picks the tier a chart should read
 * for a span.
 */
#include "history_span.h"

namespace {

constexpr qint64 kHourMs = qint64(3600) * 1000;

} // namespace

qint64 historySpanMs(HistorySpan span)
{
    switch (span) {
    case HistorySpan::Hour:
        return kHourMs;
    case HistorySpan::Day:
        return 24 * kHourMs;
    case HistorySpan::Week:
        return 7 * 24 * kHourMs;
    case HistorySpan::Month:
        return 30 * 24 * kHourMs;
    case HistorySpan::All:
        return 0;
    }
    return 0;
}

qint64 historyTierPeriodMs(HistoryTier tier)
{
    switch (tier) {
    case HistoryTier::Raw:
        return 1000;
    case HistoryTier::Minute:
        return 60 * 1000;
    case HistoryTier::Hour:
        return kHourMs;
    }
    return kHourMs;
}

HistoryTier historyTierFor(qint64 spanMs, qint64 maxPoints)
{
    for (const HistoryTier tier : {HistoryTier::Raw, HistoryTier::Minute}) {
        // A day gives 86400 raw rows, over 4000, but only 1440 minute rows, so it reads Minute; a
        // week's 10080 minutes falls through to Hour.
        if (spanMs / historyTierPeriodMs(tier) <= maxPoints)
            return tier;
    }
    return HistoryTier::Hour;
}
