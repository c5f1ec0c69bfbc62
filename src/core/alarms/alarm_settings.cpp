/*
 * Reads and writes AlarmSettings as text values in a key-value store. load starts from the
 * defaults and replaces a field only when its stored text is a finite number in range. save writes
 * every switch, writes or removes each limit, and writes the three tunables. The voltage margin is
 * stored in mV but held in V, and the minimum duration is stored in seconds but held in ms.
 */
#include "alarm_settings.h"

#include "core/storage/key_value_store.h"

#include <cmath>

namespace {

const QString kVoltageMarginKey = QStringLiteral("alarm_voltage_margin_mv");
const QString kTemperatureMarginKey = QStringLiteral("alarm_temperature_margin_c");
const QString kMinimumDurationKey = QStringLiteral("alarm_minimum_duration_s");
constexpr double kLongestMinimumDurationS = 3600;

// The loops in load and save cast 0..kKindCount-1 straight to AlarmKind, so the kinds must be
// numbered consecutively from zero.
AlarmKind alarmKindAt(std::size_t index)
{
    return AlarmKind(index);
}

QString alarmLimitKey(AlarmKind kind)
{
    return alarmSettingKey(kind) + QStringLiteral("_limit");
}

// Returns none when the key is absent, when its trimmed text does not parse, or when it is NaN,
// infinite or outside [low, high]. For example, " 4.1 " gives 4.1 and "abc" gives none.
std::optional<double> alarmNumberAt(const KeyValueStore &store, const QString &key, double low, double high)
{
    const std::optional<QString> text = store.value(key);
    if (!text)
        return std::nullopt;
    bool ok = false;
    const double value = text->trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(value) || value < low || value > high)
        return std::nullopt;
    return value;
}

QString alarmNumberText(double value)
{
    // Written with up to 12 significant digits, so values like 3.6 are stored as short text.
    return QString::number(value, 'g', 12);
}

} // namespace

bool alarmKindHasLimit(AlarmKind kind)
{
    return kind != AlarmKind::Protection && kind != AlarmKind::LinkLost;
}

QString alarmSettingKey(AlarmKind kind)
{
    // Dashes become underscores, so "cell-overvoltage" gives the key "alarm_cell_overvoltage".
    return QStringLiteral("alarm_") + alarmKindName(kind).replace(u'-', u'_');
}

AlarmSettings AlarmSettings::load(const KeyValueStore &store)
{
    AlarmSettings settings;
    for (std::size_t i = 0; i < kKindCount; ++i) {
        const AlarmKind kind = alarmKindAt(i);
        AlarmCondition &condition = settings[kind];
        // Anything other than exactly "0", including an absent key, leaves the condition on.
        condition.enabled = store.value(alarmSettingKey(kind)) != QLatin1String("0");
        if (!alarmKindHasLimit(kind))
            continue;
        if (const std::optional<double> limit = alarmNumberAt(store, alarmLimitKey(kind), -1e6, 1e6))
            condition.limit = limit;
    }
    if (const auto margin = alarmNumberAt(store, kVoltageMarginKey, 0, 1000))
        settings.voltageMarginV = *margin / 1000;
    if (const auto margin = alarmNumberAt(store, kTemperatureMarginKey, 0, 100))
        settings.temperatureMarginC = *margin;
    if (const auto seconds = alarmNumberAt(store, kMinimumDurationKey, 0, kLongestMinimumDurationS))
        settings.minimumDuration = std::chrono::milliseconds(std::llround(*seconds * 1000));
    return settings;
}

void AlarmSettings::save(KeyValueStore &store) const
{
    for (std::size_t i = 0; i < kKindCount; ++i) {
        const AlarmKind kind = alarmKindAt(i);
        const AlarmCondition &condition = (*this)[kind];
        store.setValue(alarmSettingKey(kind), condition.enabled ? QStringLiteral("1") : QStringLiteral("0"));
        if (!alarmKindHasLimit(kind))
            continue;
        // Without a limit of the user's own the key is removed, so the next load falls back to the
        // board's value.
        if (condition.limit)
            store.setValue(alarmLimitKey(kind), alarmNumberText(*condition.limit));
        else
            store.remove(alarmLimitKey(kind));
    }
    store.setValue(kVoltageMarginKey, alarmNumberText(voltageMarginV * 1000));
    store.setValue(kTemperatureMarginKey, alarmNumberText(temperatureMarginC));
    store.setValue(kMinimumDurationKey, alarmNumberText(double(minimumDuration.count()) / 1000));
}
