/*
 * Builds AlarmEvent values with fixed texts, readings and times, so tests can fill an AlarmLog
 * without running the engine. make sets the fields every event shares, and the cell and protection
 * helpers add their kind, text and, for cells, a value and threshold.
 */
#pragma once

#include "core/alarms/alarm_types.h"

#include <optional>

// Alarm events as the engine makes them, for tests that fill an AlarmLog themselves.
namespace alarm_events {

inline const QString kBoard = QStringLiteral("C0:FF:EE:00:00:01");

// Every event gets the same device, kBoard; cell stays empty unless passed, and value and
// threshold are left as AlarmEvent's own defaults.
inline AlarmEvent make(AlarmKind kind, AlarmState state, QString text, std::optional<int> cell = std::nullopt,
                       qint64 timeMs = 1714550400000) // 2024-05-01T08:00:00Z
{
    AlarmEvent event;
    event.timeMs = timeMs;
    event.device = kBoard;
    event.kind = kind;
    event.state = state;
    event.cell = cell;
    event.text = std::move(text);
    return event;
}

inline AlarmEvent cellHigh(int cell, qint64 timeMs = 1714550400000)
{
    // Text, value and threshold agree: 3.652 is above 3.6, so this is the raised event.
    AlarmEvent event = make(AlarmKind::CellOverVoltage, AlarmState::Raised,
                            QStringLiteral("Cell %1 at 3.652 V is above 3.600 V").arg(cell), cell, timeMs);
    event.value = 3.652;
    event.threshold = 3.6;
    return event;
}

// Its default time is 60000 ms after cellHigh's, and protection's default falls 30000 ms between
// them, so default events come out in raise, protection, clear order.
inline AlarmEvent cellBack(int cell, qint64 timeMs = 1714550460000)
{
    AlarmEvent event = make(AlarmKind::CellOverVoltage, AlarmState::Cleared,
                            QStringLiteral("Cell %1 back to 3.412 V").arg(cell), cell, timeMs);
    event.value = 3.412;
    event.threshold = 3.6;
    return event;
}

inline AlarmEvent protection(AlarmState state, qint64 timeMs = 1714550430000)
{
    // A protection event carries no cell.
    return make(AlarmKind::Protection, state,
                state == AlarmState::Raised ? QStringLiteral("Protection: Cell OV")
                                            : QStringLiteral("Protection over"),
                std::nullopt, timeMs);
}

} // namespace alarm_events
