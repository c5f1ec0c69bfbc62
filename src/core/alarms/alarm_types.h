#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>
#include <optional>

// What the alarm engine watches. Each kind is one condition that can be switched on or off; the cell and
// temperature kinds are watched per cell or per sensor, each with its own episode.
enum class AlarmKind {
    CellOverVoltage,
    CellUnderVoltage,
    CellSpread,
    CellOverTemperature,
    CellUnderTemperature,
    MosOverTemperature,
    LowSoc,
    Protection,
    LinkLost,
};

enum class AlarmState { Raised, Cleared };

// One crossing: an alarm raised, or the same episode over ("back to normal").
struct AlarmEvent
{
    qint64 timeMs = 0;
    QString device; // board identifier
    AlarmKind kind = AlarmKind::CellOverVoltage;
    AlarmState state = AlarmState::Raised;
    std::optional<int> cell;         // 1-based, for the cell kinds
    std::optional<int> sensor;       // 1-based temperature slot of the status block (1 is the MOS sensor)
    std::optional<double> value;     // in the unit of the kind: V, °C, %
    std::optional<double> threshold; // the limit that was crossed
    QString text;                    // in the language of the program at the time of the event

    // Same for the raised and the cleared event of one episode (kind, device, cell or sensor).
    QString episodeKey() const;

    bool operator==(const AlarmEvent &) const = default;
};

// "cell-overvoltage", "cell-undervoltage", "cell-spread", "cell-overtemperature",
// "cell-undertemperature", "mos-overtemperature", "low-soc", "protection", "link-lost".
QString alarmKindName(AlarmKind kind);
std::optional<AlarmKind> alarmKindFromName(const QString &name);
QString alarmStateName(AlarmState state); // "raised", "cleared"

// One line of `ohmtrail-cli alarms --json` and the detail of an alarm kept in the history: time (ISO 8601
// UTC with milliseconds), device, kind, state, cell or sensor where there is one, value, threshold, text.
QJsonObject alarmEventToJson(const AlarmEvent &event);
