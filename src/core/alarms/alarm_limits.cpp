/*
 * Works out the limits in force from the user's settings and the board's parameter block, in
 * AlarmReading units. alarmLimits wraps both in a resolver, then asks limit() for each value kind.
 * limit() gives none when the condition is off, converts the user's own limit when there is one,
 * and only otherwise runs a lambda that reads the board's registers. Board thresholds are moved
 * inward by the voltage or temperature margin, so an alarm fires before the board protects. Low
 * state of charge never reads the board and falls back to kDefaultLowSocPercent.
 */
#include "alarm_limits.h"

#include "alarm_units.h"
#include "core/models/bms_parameters.h"

#include <algorithm>
#include <cmath>

namespace {

// Parameter block registers (index = register - 0x1100).
constexpr int kCellOverVoltage = 14; // mV
constexpr int kCellUnderVoltage = 18;
constexpr int kVoltageDifference = 26;
constexpr int kMosOverTemperature = 42; // °C, signed
constexpr int kChargeOverTemperature = 50;
constexpr int kDischargeOverTemperature = 54;
constexpr int kChargeUnderTemperature = 58;
constexpr int kDischargeUnderTemperature = 62;

// Registers hold whole mV while readings use 0.1 mV, so a 4200 mV register becomes 42000 units
// before the margin is applied.
constexpr int kVoltageUnitsPerMv = 10;

class AlarmLimitResolver
{
public:
    // Holds references to the settings and the parameter list, so it must not outlive either of
    // them. It is only built inside alarmLimits. Both margins are converted to reading units once,
    // here.
    AlarmLimitResolver(const AlarmSettings &settings, const QList<std::uint16_t> &parameters)
        : m_settings(settings), m_parameters(parameters),
          m_voltageMargin(AlarmUnits::of(settings.voltageMarginV, AlarmUnits::perVolt)),
          m_temperatureMargin(AlarmUnits::of(settings.temperatureMarginC, AlarmUnits::perCelsius))
    {}

    // The user's own limit, else `fromBoard` once the block is known; none while the condition is off.
    template <typename FromBoard>
    std::optional<int> limit(AlarmKind kind, double perUnit, FromBoard fromBoard) const
    {
        const AlarmCondition &condition = m_settings[kind];
        if (!condition.enabled)
            return std::nullopt;
        if (condition.limit)
            return AlarmUnits::of(*condition.limit, perUnit);
        // The board fallback needs the complete block. An empty list, as before the parameters are
        // read, or a short one gives no limit rather than indexing past its end.
        if (m_parameters.size() != BmsParameters::kCount)
            return std::nullopt;
        return fromBoard();
    }

    // `sign` pulls the limit inside the board's threshold: -1 for thresholds reached going up
    // (over-voltage, spread), +1 for under-voltage. A register of 0 means the threshold is unknown
    // and gives no limit.
    std::optional<int> millivolts(int index, int sign) const
    {
        const int mv = m_parameters[index];
        if (mv == 0)
            return std::nullopt;
        return mv * kVoltageUnitsPerMv + sign * m_voltageMargin;
    }

    // The register is a signed 16-bit °C value, so 0xFFF6 reads as -10 °C before it is scaled to
    // reading units.
    int celsius(int index) const { return std::int16_t(m_parameters[index]) * int(AlarmUnits::perCelsius); }

    int temperatureMargin() const { return m_temperatureMargin; }

private:
    const AlarmSettings &m_settings;
    const QList<std::uint16_t> &m_parameters;
    int m_voltageMargin;
    int m_temperatureMargin;
};

} // namespace

AlarmLimits alarmLimits(const AlarmSettings &settings, const QList<std::uint16_t> &parameters)
{
    const AlarmLimitResolver r(settings, parameters);
    AlarmLimits limits;
    limits.cellHigh = r.limit(AlarmKind::CellOverVoltage, AlarmUnits::perVolt,
                              [&] { return r.millivolts(kCellOverVoltage, -1); });
    limits.cellLow = r.limit(AlarmKind::CellUnderVoltage, AlarmUnits::perVolt,
                             [&] { return r.millivolts(kCellUnderVoltage, +1); });
    // Subtracting the margin from a small difference threshold can leave zero or less. For
    // example, a threshold no larger than the margin would alarm on any spread at all, so it gives
    // no limit.
    limits.spread = r.limit(AlarmKind::CellSpread, AlarmUnits::perVolt, [&]() -> std::optional<int> {
        const std::optional<int> spread = r.millivolts(kVoltageDifference, -1);
        if (!spread || *spread <= 0)
            return std::nullopt;
        return spread;
    });
    limits.mosTemperatureHigh =
        r.limit(AlarmKind::MosOverTemperature, AlarmUnits::perCelsius, [&]() -> std::optional<int> {
            return r.celsius(kMosOverTemperature) - r.temperatureMargin();
        });
    // The lower of the two over-temperatures is the one reached first while heating. For the same
    // reason the under-temperature below takes the higher of the two.
    limits.cellTemperatureHigh =
        r.limit(AlarmKind::CellOverTemperature, AlarmUnits::perCelsius, [&]() -> std::optional<int> {
            return std::min(r.celsius(kChargeOverTemperature), r.celsius(kDischargeOverTemperature)) -
                   r.temperatureMargin();
        });
    limits.cellTemperatureLow =
        r.limit(AlarmKind::CellUnderTemperature, AlarmUnits::perCelsius, [&]() -> std::optional<int> {
            return std::max(r.celsius(kChargeUnderTemperature), r.celsius(kDischargeUnderTemperature)) +
                   r.temperatureMargin();
        });
    // Low state of charge has no board register, so it skips limit(). It is on or off and uses the
    // user's percentage or the default.
    const AlarmCondition &soc = settings[AlarmKind::LowSoc];
    if (soc.enabled)
        limits.socLow =
            AlarmUnits::of(soc.limit.value_or(AlarmSettings::kDefaultLowSocPercent), AlarmUnits::perPercent);
    return limits;
}
