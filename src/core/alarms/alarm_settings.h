#pragma once

#include "alarm_types.h"

#include <array>
#include <chrono>
#include <optional>

class KeyValueStore;

// How one condition is watched: on or off, and a limit of the user's own in the unit of its kind (V, °C,
// %) in place of the one taken from the board's protection parameters.
struct AlarmCondition
{
    bool enabled = true;
    std::optional<double> limit;

    bool operator==(const AlarmCondition &) const = default;
};

// What the alarm engine watches and where its limits lie. Persisted keys (absent: the default):
//   alarm_<kind>                 "1" or "0": the condition on or off (on by default), for every kind, with
//                                the kind's name in snake case: alarm_cell_overvoltage, alarm_link_lost, ...
//   alarm_<kind>_limit           a number: the condition's own limit (V, °C or %), for the kinds with a
//                                value; absent: from the board's parameters, except alarm_low_soc_limit (20)
//   alarm_voltage_margin_mv      how far inside the board's voltage thresholds the alarms lie (50)
//   alarm_temperature_margin_c   how far inside its temperature thresholds (3)
//   alarm_minimum_duration_s     how long a condition holds before it is raised or cleared (5)
// A value that does not read as a number in range is taken as absent.
struct AlarmSettings
{
    static constexpr std::size_t kKindCount = 9;
    // The low state of charge limit without one of the user's own (the board's parameters have none).
    static constexpr double kDefaultLowSocPercent = 20;

    std::array<AlarmCondition, kKindCount> conditions;
    double voltageMarginV = 0.050;
    double temperatureMarginC = 3;
    std::chrono::milliseconds minimumDuration{5000};
    // How far back past its limit a value must come before its episode can end.
    double voltageHysteresisV = 0.020;
    double temperatureHysteresisC = 2;
    double socHysteresisPercent = 2;

    AlarmCondition &operator[](AlarmKind kind) { return conditions[std::size_t(kind)]; }
    const AlarmCondition &operator[](AlarmKind kind) const { return conditions[std::size_t(kind)]; }

    static AlarmSettings load(const KeyValueStore &store);
    void save(KeyValueStore &store) const;

    bool operator==(const AlarmSettings &) const = default;
};

// Whether a kind is watched against a value and so has a limit ("alarm_<kind>_limit").
bool alarmKindHasLimit(AlarmKind kind);
// "alarm_cell_overvoltage", ... the key of the kind's switch.
QString alarmSettingKey(AlarmKind kind);
