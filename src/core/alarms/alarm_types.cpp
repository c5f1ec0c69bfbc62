/*
 * Names alarm kinds and states and turns events into episode keys and JSON. A single table pairs
 * each kind with a dashed name, and alarmKindName and alarmKindFromName scan it in both
 * directions. That name feeds the episode key, the settings keys and the JSON kind field. An
 * episode key joins the device, the kind and any cell or sensor number, which is what the log and
 * the notifier match episodes on.
 */
#include "alarm_types.h"

#include <QDateTime>
#include <array>

namespace {

struct KindName
{
    AlarmKind kind;
    const char *name;
};

// Every AlarmKind needs an entry here: a kind without one gets an empty name, and its episode and
// settings keys lose the kind part.
constexpr std::array<KindName, 9> kKindNames{{
    {AlarmKind::CellOverVoltage, "cell-overvoltage"},
    {AlarmKind::CellUnderVoltage, "cell-undervoltage"},
    {AlarmKind::CellSpread, "cell-spread"},
    {AlarmKind::CellOverTemperature, "cell-overtemperature"},
    {AlarmKind::CellUnderTemperature, "cell-undertemperature"},
    {AlarmKind::MosOverTemperature, "mos-overtemperature"},
    {AlarmKind::LowSoc, "low-soc"},
    {AlarmKind::Protection, "protection"},
    {AlarmKind::LinkLost, "link-lost"},
}};

} // namespace

QString AlarmEvent::episodeKey() const
{
    // For example, device "dev", over-voltage on cell 3 gives "dev/cell-overvoltage/cell3".
    // Without a cell or sensor the key is shared by the whole board.
    QString key = device + QLatin1Char('/') + alarmKindName(kind);
    if (cell)
        key += QStringLiteral("/cell%1").arg(*cell);
    if (sensor)
        key += QStringLiteral("/sensor%1").arg(*sensor);
    return key;
}

QString alarmKindName(AlarmKind kind)
{
    for (const KindName &k : kKindNames) {
        if (k.kind == kind)
            return QString::fromLatin1(k.name);
    }
    return {};
}

std::optional<AlarmKind> alarmKindFromName(const QString &name)
{
    // Matching is exact and case-sensitive, and an unknown name gives none.
    for (const KindName &k : kKindNames) {
        if (name == QLatin1String(k.name))
            return k.kind;
    }
    return std::nullopt;
}

QString alarmStateName(AlarmState state)
{
    return state == AlarmState::Raised ? QStringLiteral("raised") : QStringLiteral("cleared");
}

bool alarmKindIsCritical(AlarmKind kind)
{
    return kind == AlarmKind::Protection || kind == AlarmKind::LinkLost;
}

QJsonObject alarmEventToJson(const AlarmEvent &event)
{
    // The optional fields below are added only when the event carries them, so a protection or
    // link event has no cell, sensor, value or threshold.
    QJsonObject json{
        {QStringLiteral("time"),
         QDateTime::fromMSecsSinceEpoch(event.timeMs, Qt::UTC).toString(Qt::ISODateWithMs)},
        {QStringLiteral("device"), event.device},
        {QStringLiteral("kind"), alarmKindName(event.kind)},
        {QStringLiteral("state"), alarmStateName(event.state)},
        {QStringLiteral("text"), event.text},
    };
    if (event.cell)
        json.insert(QStringLiteral("cell"), *event.cell);
    if (event.sensor)
        json.insert(QStringLiteral("sensor"), *event.sensor);
    if (event.value)
        json.insert(QStringLiteral("value"), *event.value);
    if (event.threshold)
        json.insert(QStringLiteral("threshold"), *event.threshold);
    return json;
}
