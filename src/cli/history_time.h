#pragma once

#include "cli/parsed.h"

#include <QDateTime>
#include <QString>

// A TIME argument of the history command as milliseconds since the epoch: ISO 8601 (a date, or a date and
// time, with or without an offset; local time without one), "now", or a time before now: a minus sign, a
// whole number and s, m, h or d ("-30m", "-24h", "-7d"). `option` names it in messages.
Parsed<qint64> parseHistoryTime(const QString &text, const QDateTime &now, const QString &option);
