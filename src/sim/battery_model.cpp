/*
 * Simulates a battery pack and its BMS, deterministically from a seed and the clock. Every varying
 * value is drawn from seeded noise under one of the keys below, so the same seed at the same time
 * always gives the same pack. State advances lazily: catchUp() integrates the current in whole
 * steps up to the clock. Each MOS switch first catches up, so past steps keep the old switch
 * state. statusRegisters() builds the status block from that state and extrapolates the charge
 * through the step in progress.
 */
#include "battery_model.h"

#include "core/modbus/modbus_cmd.h"
#include "core/time/clock.h"
#include "seeded_noise.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace {

// What each seeded number is for; any distinct values do.
enum Key : std::uint64_t {
    kSerial = 1,
    kInitialSoc,
    kInitialCycles,
    kLoadPhase,
    kLoadNoise,
    kCellOffset,
    kCellResistance,
    kDriftingCell,
    kDriftPhase,
    kAmbientPhase,
    kSensorOffset,
    kProtectionEvent,
};

constexpr double kMasPerDeciAh = 360'000; // 0.1 Ah in mA·s
constexpr qint64 kMinute = 60'000;
constexpr qint64 kHour = 60 * kMinute;
constexpr int kTemperatureCount = 4;

// Open-circuit voltage of a LiFePO4 cell over the state of charge: flat around 3.3 V, steep at both ends.
constexpr std::array<std::pair<double, double>, 13> kOpenCircuitVoltage{{
    {0, 2.90},
    {5, 3.10},
    {10, 3.20},
    {20, 3.25},
    {30, 3.28},
    {40, 3.29},
    {50, 3.30},
    {60, 3.31},
    {70, 3.32},
    {80, 3.33},
    {90, 3.34},
    {95, 3.36},
    {100, 3.45},
}};

// Linear interpolation between table points. For example, 45 % lies between 40 % (3.29 V) and 50 %
// (3.30 V), giving 3.29 + 0.01 × 5 / 10 = 3.295 V. Input is clamped, so −5 % gives 2.90 V and 120
// % gives 3.45 V.
double openCircuitVoltage(double socPercent)
{
    socPercent = std::clamp(socPercent, 0.0, 100.0);
    for (std::size_t i = 1; i < kOpenCircuitVoltage.size(); ++i) {
        const auto [soc1, v1] = kOpenCircuitVoltage[i];
        if (socPercent <= soc1) {
            const auto [soc0, v0] = kOpenCircuitVoltage[i - 1];
            return v0 + (v1 - v0) * (socPercent - soc0) / (soc1 - soc0);
        }
    }
    return kOpenCircuitVoltage.back().second;
}

double wave(qint64 ms, qint64 periodMs, double phase)
{
    return std::sin(2 * std::numbers::pi * double(ms) / double(periodMs) + phase);
}

// Texts go two characters per register, the register's low byte holding the first one.
void putText(QList<std::uint16_t> &registers, int first, int count, const QString &text)
{
    // Characters past `count` × 2 are dropped and missing ones become 0. For example, "AB" gives
    // 0x4241 in the first register and 0 in the rest.
    const QByteArray latin = text.toLatin1();
    for (int i = 0; i < count; ++i) {
        const auto low = 2 * i < latin.size() ? std::uint8_t(latin[2 * i]) : 0;
        const auto high = 2 * i + 1 < latin.size() ? std::uint8_t(latin[2 * i + 1]) : 0;
        registers[first + i] = std::uint16_t(high << 8 | low);
    }
}

void putU32(QList<std::uint16_t> &registers, int first, std::uint32_t value)
{
    // High word first: 0x00012345 gives 0x0001, then 0x2345.
    registers[first] = std::uint16_t(value >> 16);
    registers[first + 1] = std::uint16_t(value & 0xFFFF);
}

std::uint16_t clampU16(double value)
{
    // Rounds to the nearest integer and saturates, so a negative value gives 0 and anything above
    // 65535 gives 65535.
    return std::uint16_t(std::clamp(std::lround(value), 0L, 65535L));
}

} // namespace

BatteryModel::BatteryModel(const Clock &clock, std::uint32_t seed, const QList<std::uint16_t> &parameters)
    : m_clock(clock), m_seed(seed), m_parameters(parameters),
      m_initialCycles(int(seeded::between(seed, kInitialCycles, 40, 300))),
      m_integratedMs(clock.elapsedMs() / kStepMs * kStepMs)
{
    // Both serials come from one hash: the low digits (modulo 10^8, 8 digits zero-padded) for the
    // BMS, and the bits from 32 up (modulo 10^6, 6 digits) for the pack.
    const auto serial = seeded::hash(seed, kSerial);
    m_bmsSerial = QStringLiteral("OT16S-B%1").arg(serial % 100'000'000, 8, 10, QLatin1Char('0'));
    // Capacity in whole Ah: a design value of 1000 (0.1 Ah units) gives 100 in the pack serial.
    m_packSerial = QStringLiteral("LFP-51V2-%1AH-%2")
                       .arg(int(designCapacityMas() / kMasPerDeciAh) / 10)
                       .arg((serial >> 32) % 1'000'000, 6, 10, QLatin1Char('0'));
    m_storedMas = fullCapacityMas() * seeded::between(seed, kInitialSoc, 0.35, 0.80);
    // A used pack: every cycle took a little more charge than it gave back, with partial charges between.
    m_initialDischargedDeciAh = m_initialCycles * designCapacityMas() / kMasPerDeciAh;
    m_initialChargedDeciAh = 1.02 * m_initialDischargedDeciAh;
    // Drawn under the same key as the initial cycles, with an extra index of 1, and scaled by the
    // cycle count.
    m_initialChargeCount = int(seeded::between(seed, kInitialCycles, 1.2, 1.4, 1) * m_initialCycles);
}

void BatteryModel::setChargeMos(bool on)
{
    catchUp();
    m_chargeMos = on;
}

void BatteryModel::setDischargeMos(bool on)
{
    catchUp();
    m_dischargeMos = on;
}

void BatteryModel::shutDown()
{
    setChargeMos(false);
    setDischargeMos(false);
}

void BatteryModel::restart()
{
    setChargeMos(true);
    setDischargeMos(true);
}

double BatteryModel::designCapacityMas() const
{
    // Parameter register 1 is read in 0.1 Ah, with a floor of 10 (1 Ah) so a zero or missing value
    // never makes the capacity zero.
    return std::max<int>(10, m_parameters.value(1)) * kMasPerDeciAh;
}

int BatteryModel::cycleCount() const
{
    // Only whole design capacities count: 250 initial cycles plus 2.7 capacities discharged gives
    // 252.
    return m_initialCycles + int(m_dischargedMas / designCapacityMas());
}

std::uint16_t BatteryModel::stateOfHealth() const
{
    // In 0.01 %: 252 cycles gives 9748, and the floor of 7000 is reached at 3000 cycles.
    return std::uint16_t(std::max(7000, 10000 - 1 * cycleCount())); // 0.01 % lost per cycle
}

double BatteryModel::fullCapacityMas() const
{
    return designCapacityMas() * stateOfHealth() / 10000.0;
}

// What the load and charger ask for: slow day-scale swings with shorter ones and noise on top, about
// ±27 A at most, averaging to zero.
double BatteryModel::loadCurrentMa(qint64 stepMs) const
{
    // Amplitudes add up to 9000 + 14000 + 4000 + 300 = 27300 mA. The noise is indexed by step
    // number, so a given step always gets the same value.
    return 9000 * wave(stepMs, 6 * kHour, seeded::between(m_seed, kLoadPhase, 0, 6.3, 0)) +
           14000 * wave(stepMs, 47 * kMinute, seeded::between(m_seed, kLoadPhase, 0, 6.3, 1)) +
           4000 * wave(stepMs, 9 * kMinute, seeded::between(m_seed, kLoadPhase, 0, 6.3, 2)) +
           seeded::between(m_seed, kLoadNoise, -300, 300, std::uint64_t(stepMs / kStepMs));
}

// The current that flows: none through an open MOS, none into a full pack or out of an empty one.
double BatteryModel::currentMa(qint64 stepMs) const
{
    const double load = loadCurrentMa(stepMs);
    const double soc = m_storedMas / fullCapacityMas();
    // Positive means charging. Charging stops when the charge MOS is off or the pack is at 99.5 %,
    // and discharging stops when the discharge MOS is off or the pack is at 3 %.
    if (load > 0 && (!m_chargeMos || soc >= 0.995))
        return 0;
    if (load < 0 && (!m_dischargeMos || soc <= 0.03))
        return 0;
    return load;
}

void BatteryModel::catchUp() const
{
    // Rounded down to a whole step, so a part step is never integrated twice. The members it
    // changes are mutable, which lets const readers catch up.
    const qint64 target = m_clock.elapsedMs() / kStepMs * kStepMs;
    for (; m_integratedMs < target; m_integratedMs += kStepMs) {
        const double current = currentMa(m_integratedMs);
        // mA × ms / 1000 gives mA·s; for example, 2000 mA over a 1000 ms step gives 2000 mA·s.
        const double mas = current * kStepMs / 1000.0;
        m_storedMas = std::clamp(m_storedMas + mas, 0.0, fullCapacityMas());
        (current > 0 ? m_chargedMas : m_dischargedMas) += std::abs(mas);
        // A session starts above 1 A and ends only on a discharging step. Steps with zero current,
        // such as at full charge, keep it open, so pausing does not count a new session.
        if (current > 1000 && !m_inChargeSession) {
            m_inChargeSession = true;
            ++m_chargeSessions;
        } else if (current < 0) {
            m_inChargeSession = false;
        }
    }
}

QList<double> BatteryModel::cellVoltages(double socPercent, double currentA, qint64 nowMs) const
{
    const double ocv = openCircuitVoltage(socPercent);
    // The seed picks one cell that drifts by 3 mV ± 7 mV, that is −4 to +10 mV, over a 100-minute
    // wave.
    const auto drifting = int(seeded::hash(m_seed, kDriftingCell) % kCells);
    QList<double> volts;
    for (int cell = 0; cell < kCells; ++cell) {
        const double resistance = seeded::between(m_seed, kCellResistance, 0.0007, 0.0009, cell);
        // Each cell gets 0.7–0.9 mΩ of resistance and ±2 mV of offset; for example, a 20 A charge
        // through 0.8 mΩ adds 16 mV.
        double v = ocv + currentA * resistance + seeded::between(m_seed, kCellOffset, -0.002, 0.002, cell);
        if (cell == drifting)
            v += 0.003 + 0.007 * wave(nowMs, 100 * kMinute, seeded::between(m_seed, kDriftPhase, 0, 6.3));
        volts.append(v);
    }
    return volts;
}

// In 0.1 °C: the MOS first, then three cell sensors, all following the room and warmed by the current.
QList<std::int16_t> BatteryModel::temperatures(double currentA, qint64 nowMs) const
{
    // In tenths: 22.0 °C ± 4.0 °C over a day. The MOS sensor adds 3.0 °C plus 0.2 °C per ampere,
    // so 10 A gives ambient + 5.0 °C. Each cell sensor adds 0.05 °C per ampere and a seeded offset
    // of up to ±0.8 °C.
    const double ambient = 220 + 40 * wave(nowMs, 24 * kHour, seeded::between(m_seed, kAmbientPhase, 0, 6.3));
    const double load = std::abs(currentA);
    QList<std::int16_t> tenths{std::int16_t(std::lround(ambient + 30 + 2.0 * load))};
    for (int sensor = 0; sensor < kTemperatureCount - 1; ++sensor) {
        const double offset = seeded::between(m_seed, kSensorOffset, -8, 8, sensor);
        tenths.append(std::int16_t(std::lround(ambient + 0.5 * load + offset)));
    }
    return tenths;
}

// Now and then a level-1 warning is raised for a minute or so: in about one 37-minute window of three.
std::uint16_t BatteryModel::protectionLevel1(qint64 nowMs) const
{
    if (!m_ownWarnings)
        return 0;
    constexpr qint64 window = 37 * kMinute;
    // One hash per 37-minute window decides whether an event fires (one time in three), and its
    // start, its length of 20–79 s, and its bit.
    const auto event = seeded::hash(m_seed, kProtectionEvent, std::uint64_t(nowMs / window));
    if (event % 3 != 0)
        return 0;
    // Starts are below 35 minutes and lengths below 80 s, so every event ends inside its own
    // window.
    const qint64 start = qint64((event >> 8) % std::uint64_t(window - 2 * kMinute));
    const qint64 duration = 20'000 + qint64((event >> 32) % 60) * 1000;
    const qint64 into = nowMs % window;
    if (into < start || into >= start + duration)
        return 0;
    constexpr std::array<int, 3> bits{5, 9, 11}; // voltage difference, temperature difference, environment
    return std::uint16_t(1u << bits[(event >> 48) % bits.size()]);
}

std::uint16_t BatteryModel::statusFlags(double currentMa, double socPercent) const
{
    std::uint16_t flags = 0;
    if (m_chargeMos)
        flags |= 1u << 0;
    if (m_dischargeMos)
        flags |= 1u << 1;
    if (currentMa > 100)
        flags |= 1u << 4;
    if (currentMa < -100)
        flags |= 1u << 5;
    // Bit 11 is set only when parameter 73 is non-zero and the state of charge is below parameter
    // 74.
    if (m_parameters.value(73) != 0 && socPercent < m_parameters.value(74))
        flags |= 1u << 11;
    return flags;
}

QList<std::uint16_t> BatteryModel::statusRegisters() const
{
    catchUp();
    const qint64 now = m_clock.elapsedMs();
    // The current of the step in progress, used to extrapolate the stored charge to now. For
    // example, 400 ms into a 5000 mA step adds 2000 mA·s.
    const double current = currentMa(m_integratedMs);
    const double full = fullCapacityMas();
    const double stored =
        std::clamp(m_storedMas + current * double(now - m_integratedMs) / 1000.0, 0.0, full);
    const double soc = 100 * stored / full;
    const QList<double> cells = cellVoltages(soc, current / 1000, now);
    double packVolts = 0;
    for (double v : cells)
        packVolts += v;

    // Registers not written below stay 0.
    QList<std::uint16_t> r(kStatusBlockRegisters, 0);
    putText(r, 0, 16, m_bmsSerial);
    putText(r, 16, 16, m_packSerial);
    // Pack voltage in 10 mV: 52.80 V gives 5280.
    r[32] = clampU16(packVolts * 100);
    // Negative currents wrap in the cast to unsigned, so −5000 mA goes out as 0xFFFFEC78, split
    // high word first.
    putU32(r, 33, std::uint32_t(std::int32_t(std::lround(current)) + m_currentOffsetMa));
    r[35] = clampU16(soc * 100);
    r[36] = stateOfHealth();
    r[37] = clampU16(full / kMasPerDeciAh);
    r[38] = std::uint16_t(cycleCount());
    r[39] = std::uint16_t(m_initialChargeCount + m_chargeSessions);
    putU32(r, 40, std::uint32_t(m_initialChargedDeciAh + m_chargedMas / kMasPerDeciAh));
    putU32(r, 42, std::uint32_t(m_initialDischargedDeciAh + m_dischargedMas / kMasPerDeciAh));
    r[46] = protectionLevel1(now);
    r[49] = statusFlags(current, soc);
    r[50] = kTemperatureCount;
    const QList<std::int16_t> temps = temperatures(current / 1000, now);
    // Signed tenths are stored as their 16-bit pattern, so −2.5 °C becomes 0xFFE7.
    for (int i = 0; i < temps.size(); ++i)
        r[51 + i] = std::uint16_t(temps[i]);
    r[59] = kCells;
    for (int i = 0; i < kCells; ++i)
        r[60 + i] = clampU16(cells[i] * 10000);
    return r;
}
