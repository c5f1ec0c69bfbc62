#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>
#include <cstdint>
#include <optional>

// One kept reading of a board: the values of one decoded status answer that the history keeps. Times are
// milliseconds since the Unix epoch (UTC).
struct HistorySample
{
    qint64 timeMs = 0;
    double packVoltage = 0;     // V
    double current = 0;         // A, negative while discharging
    double soc = 0;             // %
    double remainingAh = 0;     // Ah
    QList<double> cellVoltages; // V, cell 1 first
    QList<double> temperatures; // °C, in the order of the status block
    // Raw register values, so that texts are made in the language of whoever reads the history later.
    std::uint16_t protection1 = 0;
    std::uint16_t protection2 = 0;
    std::uint16_t protection3 = 0;
    std::uint16_t statusBits = 0;

    bool operator==(const HistorySample &) const = default;
};

// Kept rows are raw readings or summaries of a minute or an hour.
enum class HistoryTier { Raw, Minute, Hour };

// One row of a series: a raw reading (count 1; min = mean = max), or the summary of the readings of one
// minute or hour starting at `startMs` (each value's minimum, mean and maximum; the protection and status
// fields of `max` hold the bitwise OR of the period, those of `min` and `mean` the last reading's).
struct HistoryRow
{
    qint64 startMs = 0;
    int count = 0;
    HistorySample min;
    HistorySample mean;
    HistorySample max;
};

// Something that happened to a board, kept beside its readings.
struct HistoryEvent
{
    enum class Kind { LinkUp, LinkLost, Reconnected, ParameterWrite, CommandSent, Alarm, RecordingEnded };

    qint64 timeMs = 0;
    QString board; // identifier as the platform writes it
    Kind kind = Kind::LinkUp;
    // What the kind needs: a parameter write has "before" and "after" (77 registers each) and
    // "outcome"; a command has "command" (its ohmtrail-cli name); an alarm what the alarm engine gives.
    QJsonObject detail;
};

// A board the history has readings of.
struct HistoryBoard
{
    QString id;
    QString name;
    qint64 firstMs = 0;
    qint64 lastMs = 0;
    qint64 count = 0; // raw readings kept, plus the readings summarised in minute and hour rows
};

// How long each tier is kept: raw readings, then minute rows, then hour rows for good.
struct HistoryRetention
{
    qint64 rawMs = qint64(14) * 24 * 3600 * 1000;
    qint64 minuteMs = qint64(365) * 24 * 3600 * 1000;
};

// What became of the readings given to a store since it was made: written to the file, dropped (the
// store turned off with them pending, they came while it was off, or the file stayed locked past what
// is kept in memory), and still waiting for a commit.
struct HistoryTally
{
    qint64 kept = 0;
    qint64 lost = 0;
    qint64 pending = 0;
    qint64 eventsLost = 0;
};

QString historyEventKindName(HistoryEvent::Kind kind); // "link-up", "link-lost", "reconnected", ...
// The kind of a name historyEventKindName() gives; nullopt for any other text.
std::optional<HistoryEvent::Kind> historyEventKindFromName(const QString &name);
