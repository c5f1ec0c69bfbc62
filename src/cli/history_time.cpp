#include "history_time.h"

#include <QRegularExpression>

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
    QDateTime time = QDateTime::fromString(trimmed, Qt::ISODateWithMs);
    if (!time.isValid()) {
        const QDate date = QDate::fromString(trimmed, Qt::ISODate);
        if (date.isValid())
            time = date.startOfDay();
    }
    if (!time.isValid())
        return ParseError{QStringLiteral("%1 takes an ISO 8601 time (2024-05-01T08:00) or a time before "
                                         "now (-30m, -24h, -7d), not '%2'")
                              .arg(option, text)};
    return time.toMSecsSinceEpoch();
}
