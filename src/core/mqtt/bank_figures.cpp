/*
 * Turns each pack's latest status reading into figures for the whole bank and writes them as
 * compact JSON. PackReading::fromRecords copies what the bank needs out of a BmsDetail.
 * computeBank leaves out packs with no reading or a stale one, then sums, weights and averages the
 * rest and tracks the extreme cells. bankStateJson rounds each figure to its own precision and
 * writes an absent figure as an empty JsonValue.
 */
#include "bank_figures.h"

#include "core/models/bms_detail.h"
#include "core/output/json_value.h"

#include <cmath>

namespace {

// Dividing by the power of ten gives the double nearest the decimal (87.3), where multiplying by 0.1 can
// land a step off it. Adding 0.0 turns the -0 of a small negative value into 0.
double roundedTo(double value, int decimals)
{
    // With 87.2999 and 1 decimal, the scale is 10, round(872.999) gives 873, and dividing gives
    // 87.3.
    const double scale = std::pow(10.0, decimals);
    return std::round(value * scale) / scale + 0.0;
}

JsonValue optionalFigure(const std::optional<double> &value, int decimals)
{
    // An absent value becomes a default JsonValue, which the header's format calls null.
    return value ? JsonValue(roundedTo(*value, decimals)) : JsonValue();
}

JsonValue bankCellJson(const std::optional<BankCell> &cell)
{
    // No cell exists when no counted pack reported any cell voltages.
    if (!cell)
        return {};
    return JsonObject{{"pack", cell->packId}, {"cell", cell->cell}, {"voltage", cell->voltage}};
}

JsonArray idsJson(const QStringList &ids)
{
    return JsonArray(ids.cbegin(), ids.cend());
}

} // namespace

PackReading PackReading::fromRecords(const QString &packId, qint64 takenMs, const BmsDetail &detail)
{
    PackReading reading;
    reading.packId = packId;
    reading.takenMs = takenMs;
    reading.soc = detail.soc();
    reading.capacityAh = detail.capacity();
    reading.voltage = detail.totalVoltage();
    reading.current = detail.totalCurrent();
    reading.cellVoltages = detail.cellVoltages();
    return reading;
}

BankFigures computeBank(const QList<std::pair<QString, std::optional<PackReading>>> &packs, qint64 nowMs,
                        qint64 staleAfterMs)
{
    BankFigures bank;
    double chargeAh = 0; // soc-weighted capacity, in % * Ah
    double capacityAh = 0;
    double voltageSum = 0;
    for (const auto &[id, reading] : packs) {
        // The test is strictly greater, so with nowMs 40000, takenMs 10000 and staleAfterMs 30000
        // the age of 30000 still counts.
        if (!reading || nowMs - reading->takenMs > staleAfterMs) {
            bank.packsLeftOut << id;
            continue;
        }
        bank.packsCounted << id;
        // Packs at 80 % of 100 Ah and 60 % of 50 Ah give chargeAh 8000 + 3000 = 11000 over 150 Ah,
        // which is a soc of 73.3 %.
        chargeAh += reading->soc * reading->capacityAh;
        capacityAh += reading->capacityAh;
        voltageSum += reading->voltage;
        bank.current += reading->current;
        bank.power += reading->voltage * reading->current;
        for (qsizetype i = 0; i < reading->cellVoltages.size(); ++i) {
            // Cells are numbered from 1, so index 0 becomes cell 1.
            const BankCell cell{id, int(i + 1), reading->cellVoltages[i]};
            // Strict comparisons keep the first cell found on a tie, in pack order and then cell
            // order.
            if (!bank.lowestCell || cell.voltage < bank.lowestCell->voltage)
                bank.lowestCell = cell;
            if (!bank.highestCell || cell.voltage > bank.highestCell->voltage)
                bank.highestCell = cell;
        }
    }
    // This guards the division. With no counted pack, or capacities that sum to 0, soc stays
    // empty.
    if (capacityAh > 0)
        bank.soc = chargeAh / capacityAh;
    if (!bank.packsCounted.isEmpty())
        bank.voltage = voltageSum / bank.packsCounted.size();
    return bank;
}

QByteArray bankStateJson(const BankFigures &figures, const QDateTime &time)
{
    return JsonValue(JsonObject{
                         {"time", time.toUTC().toString(Qt::ISODateWithMs)},
                         {"soc", optionalFigure(figures.soc, 1)},
                         {"current", roundedTo(figures.current, 2)},
                         {"power", roundedTo(figures.power, 1)},
                         {"voltage", optionalFigure(figures.voltage, 3)},
                         {"lowestCell", bankCellJson(figures.lowestCell)},
                         {"highestCell", bankCellJson(figures.highestCell)},
                         {"packsCounted", int(figures.packsCounted.size())},
                         {"packs", idsJson(figures.packsCounted)},
                         {"packsLeftOut", idsJson(figures.packsLeftOut)},
                     })
        .toCompactJson();
}
