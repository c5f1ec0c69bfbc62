#include "simulation_scenario.h"

#include "sim/option_names.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr NamedOption<SimulationScenario> kScenarios[] = {
    {"cell-overvoltage", SimulationScenario::CellOvervoltage},
    {"overheat", SimulationScenario::Overheat},
    {"protection", SimulationScenario::Protection},
    {"flaky-link", SimulationScenario::FlakyLink},
};

// Status block registers (offset from 0x1000).
constexpr int kPackVoltageRegister = 32; // 10 mV
constexpr int kProtection1Register = 46;
constexpr int kMosTemperatureRegister = 51; // 0.1 °C, signed
constexpr int kCellCountRegister = 59;
constexpr int kFirstCellRegister = 60; // 0.1 mV

constexpr qint64 kSecond = 1000;

// 0 before `rise`, climbing to 1 at `top`, 1 until `fall`, back to 0 at `calm`.
double scenarioWeight(qint64 ms, qint64 rise, qint64 top, qint64 fall, qint64 calm)
{
    if (ms <= rise || ms >= calm)
        return 0;
    if (ms < top)
        return double(ms - rise) / double(top - rise);
    if (ms <= fall)
        return 1;
    return double(calm - ms) / double(calm - fall);
}

std::uint16_t blendTowards(std::uint16_t from, double target, double weight)
{
    return std::uint16_t(std::lround(from + weight * (target - from)));
}

// The board's own cell over-voltage threshold (mV) in its parameter block, 3.650 V when it has none.
int cellOverVoltageMv(const QList<std::uint16_t> &parameters)
{
    constexpr int kCellOverVoltageParameter = 14;
    const int mv = parameters.value(kCellOverVoltageParameter);
    return mv > 0 ? mv : 3650;
}

void climbCell7(qint64 ms, const QList<std::uint16_t> &parameters, QList<std::uint16_t> &r)
{
    constexpr int kCell = 7;
    constexpr int kPastThresholdMv = 20;
    constexpr double kOthersLift = 1600; // 0.16 V: the pack near the top of its charge
    const double top = (cellOverVoltageMv(parameters) + kPastThresholdMv) * 10.0;
    const double w = scenarioWeight(ms, 15 * kSecond, 35 * kSecond, 100 * kSecond, 130 * kSecond);
    const int cells = std::min<int>(r[kCellCountRegister], int(r.size()) - kFirstCellRegister);
    if (w == 0 || cells < kCell)
        return;
    std::uint32_t pack = 0;
    for (int i = 0; i < cells; ++i) {
        std::uint16_t &cell = r[kFirstCellRegister + i];
        cell =
            i == kCell - 1 ? blendTowards(cell, top, w) : std::uint16_t(std::lround(cell + w * kOthersLift));
        pack += cell;
    }
    r[kPackVoltageRegister] = std::uint16_t(std::lround(pack / 100.0));
}

void heatMos(qint64 ms, QList<std::uint16_t> &r)
{
    constexpr double kTop = 840; // 84.0 °C
    const double w = scenarioWeight(ms, 20 * kSecond, 80 * kSecond, 110 * kSecond, 170 * kSecond);
    const auto now = double(std::int16_t(r[kMosTemperatureRegister]));
    r[kMosTemperatureRegister] = std::uint16_t(std::int16_t(std::lround(now + w * (kTop - now))));
}

} // namespace

QStringList simulationScenarioNames()
{
    return optionNames<SimulationScenario>(kScenarios);
}

std::optional<SimulationScenario> simulationScenarioNamed(const QString &name)
{
    return optionNamed<SimulationScenario>(kScenarios, name);
}

QString unknownSimulationScenarioMessage(const QString &name)
{
    return unknownOptionMessage("--sim-scenario", name, simulationScenarioNames());
}

void applyScenarioCourse(SimulationScenario scenario, qint64 sinceStartMs,
                         const QList<std::uint16_t> &parameters, QList<std::uint16_t> &r)
{
    switch (scenario) {
    case SimulationScenario::CellOvervoltage:
        climbCell7(sinceStartMs, parameters, r);
        break;
    case SimulationScenario::Overheat:
        heatMos(sinceStartMs, r);
        break;
    case SimulationScenario::Protection:
        if (sinceStartMs >= 60 * kSecond && sinceStartMs < 90 * kSecond)
            r[kProtection1Register] = 1u << 6; // charge over-current
        break;
    case SimulationScenario::FlakyLink:
        break;
    }
}

QList<OutOfReach> scenarioOutages(SimulationScenario scenario)
{
    if (scenario != SimulationScenario::FlakyLink)
        return {};
    // Short outages end 4.4 s after the drop: the reconnection's first attempt (2 s after it) waits for
    // the board and links 0.6 s after it is back, so the link is down for about 5 s.
    constexpr qint64 kShort = 4400;
    return {{40 * kSecond, 40 * kSecond + kShort},
            {80 * kSecond, 80 * kSecond + kShort},
            {120 * kSecond, 165 * kSecond},
            {200 * kSecond, 200 * kSecond + kShort}};
}
