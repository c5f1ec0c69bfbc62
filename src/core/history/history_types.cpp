/*
 * Maps each HistoryEvent kind to a fixed lowercase hyphenated name and back. The reverse lookup
 * calls the forward mapping, so the two cannot disagree.
 */
#include "history_types.h"

QString historyEventKindName(HistoryEvent::Kind kind)
{
    switch (kind) {
    case HistoryEvent::Kind::LinkUp:
        return QStringLiteral("link-up");
    case HistoryEvent::Kind::LinkLost:
        return QStringLiteral("link-lost");
    case HistoryEvent::Kind::Reconnected:
        return QStringLiteral("reconnected");
    case HistoryEvent::Kind::ParameterWrite:
        return QStringLiteral("parameter-write");
    case HistoryEvent::Kind::CommandSent:
        return QStringLiteral("command-sent");
    case HistoryEvent::Kind::Alarm:
        return QStringLiteral("alarm");
    case HistoryEvent::Kind::RecordingEnded:
        return QStringLiteral("recording-ended");
    }
    // Reached only for a value outside the enumerators, such as one cast from a stored integer; it
    // gives an empty string.
    return {};
}

std::optional<HistoryEvent::Kind> historyEventKindFromName(const QString &name)
{
    using Kind = HistoryEvent::Kind;
    // This list must name every enumerator, or a kind could be written by name but never read
    // back.
    for (Kind kind : {Kind::LinkUp, Kind::LinkLost, Kind::Reconnected, Kind::ParameterWrite,
                      Kind::CommandSent, Kind::Alarm, Kind::RecordingEnded}) {
        if (historyEventKindName(kind) == name)
            return kind;
    }
    return std::nullopt;
}
