#include "history_time.h"

#include "core/log/printable_text.h"

#include <QRegularExpression>
#include <QTimeZone>

namespace {

// ISO 8601 in the extended form only: a date, or a date and a time to the minute, second or millisecond,
// with Z or a ±hh:mm offset or neither. Every field is checked for its range afterwards, since
// QDateTime's own ISO reading takes a date with anything after it, 24:00 and offsets past a day.
const QRegularExpression &isoTime()
{
    static const QRegularExpression pattern(QStringLiteral(
        "^(\\d{4})-(\\d{2})-(\\d{2})"
        "(?:[T ](\\d{2}):(\\d{2})(?::(\\d{2})(?:\\.(\\d{1,3}))?)?(Z|([+-])(\\d{2}):(\\d{2}))?)?$"));
    return pattern;
}

int number(const QRegularExpressionMatch &match, int group)
{
    return match.captured(group).toInt();
}

std::optional<qint64> isoTimeMs(const QString &text)
{
    const QRegularExpressionMatch match = isoTime().match(text);
    if (!match.hasMatch())
        return std::nullopt;
    const QDate date(number(match, 1), number(match, 2), number(match, 3));
    if (!date.isValid())
        return std::nullopt;
    if (!match.hasCaptured(4))
        return date.startOfDay().toMSecsSinceEpoch();
    const QString millis = match.captured(7);
    const QTime time(number(match, 4), number(match, 5), number(match, 6),
                     millis.isEmpty() ? 0 : (millis + QStringLiteral("00")).left(3).toInt());
    if (!time.isValid())
        return std::nullopt;
    const QString zone = match.captured(8);
    if (zone.isEmpty()) {
        const QDateTime local(date, time, Qt::LocalTime);
        // A local time that a daylight saving change skips is not a time at all.
        if (!local.isValid() || local.time() != time)
            return std::nullopt;
        return local.toMSecsSinceEpoch();
    }
    int offsetSeconds = 0;
    if (zone != QLatin1String("Z")) {
        const int hours = number(match, 10);
        const int minutes = number(match, 11);
        // Offsets in use run from -12:00 to +14:00.
        if (hours > 14 || minutes > 59 || (hours == 14 && minutes > 0))
            return std::nullopt;
        offsetSeconds = (hours * 3600 + minutes * 60) * (match.captured(9) == QLatin1String("-") ? -1 : 1);
    }
    return QDateTime(date, time, QTimeZone(offsetSeconds)).toMSecsSinceEpoch();
}

} // namespace

Parsed<qint64> parseHistoryTime(const QString &text, const QDateTime &now, const QString &option)
{
    const QString trimmed = text.trimmed();
    if (trimmed == QLatin1String("now"))
        return now.toMSecsSinceEpoch();
    static const QRegularExpression relative(QStringLiteral("^-(\\d{1,9})([smhd])$"));
    if (const QRegularExpressionMatch match = relative.match(trimmed); match.hasMatch()) {
        const qint64 amount = match.captured(1).toLongLong();
        const QChar unit = match.captured(2).at(0);
        const qint64 unitMs = unit == u's'   ? 1000
                              : unit == u'm' ? 60'000
                              : unit == u'h' ? 3'600'000
                                             : 86'400'000;
        return now.toMSecsSinceEpoch() - amount * unitMs;
    }
    if (const std::optional<qint64> ms = isoTimeMs(trimmed))
        return *ms;
    return ParseError{QStringLiteral("%1 takes an ISO 8601 time that exists (2024-05-01, 2024-05-01T08:00, "
                                     "2024-05-01T08:00:00+02:00; hours 00-23, offsets up to 14:00) or a time "
                                     "before now (-30m, -24h, -7d), not '%2'")
                          .arg(option, printableText(text))};
}
