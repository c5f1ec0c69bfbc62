/*
 * Turns decoded BMS records and parameter reads into JsonObject and JsonArray trees for compact
 * writing later. Object members follow the fixed order written out here, and lists keep the order
 * of their source. The parameter list joins three things for each index: the definition from
 * BmsParameters, the category that lists it, and the register value formatted by that definition.
 */
#include "bms_json.h"

#include "core/models/bms_detail.h"
#include "core/models/bms_overview.h"
#include "core/models/bms_parameters.h"

namespace {

JsonArray numbersToJson(const QList<double> &values)
{
    // Each double becomes a JsonValue through the double constructor, so a whole value such as
    // 12.0 is still a number.
    return JsonArray(values.cbegin(), values.cend());
}

JsonArray sysStatusToJson(const QList<SysStatusBit> &bits)
{
    JsonArray result;
    result.reserve(bits.size());
    for (const SysStatusBit &bit : bits)
        result.emplace_back(JsonObject{{"label", bit.label()}, {"key", bit.key()}, {"active", bit.active()}});
    return result;
}

} // namespace

JsonObject overviewToJson(const BmsOverview &o)
{
    return {
        {"bmsSn", o.bmsSn()},
        {"packSn", o.packSn()},
        {"totalVoltage", o.totalVoltage()},
        {"totalCurrent", o.totalCurrent()},
        {"soc", o.soc()},
        {"soh", o.soh()},
        {"capacity", o.capacity()},
        {"cycleCount", o.cycleCount()},
        {"protLevel1", o.protLevel1()},
        {"protLevel2", o.protLevel2()},
        {"sysStatus", sysStatusToJson(o.sysStatus())},
        {"maxCellVoltage", o.maxCellVoltage()},
        {"minCellVoltage", o.minCellVoltage()},
        {"maxVoltageDiff", o.maxVoltageDiff()},
        {"mosTemp", o.mosTemp()},
        {"maxCellTemp", o.maxCellTemp()},
        {"minCellTemp", o.minCellTemp()},
    };
}

JsonObject detailToJson(const BmsDetail &d)
{
    return {
        {"totalVoltage", d.totalVoltage()},
        {"totalCurrent", d.totalCurrent()},
        {"soc", d.soc()},
        {"soh", d.soh()},
        {"capacity", d.capacity()},
        {"totalCharged", d.totalCharged()},
        {"totalDischarged", d.totalDischarged()},
        {"cycleCount", d.cycleCount()},
        {"chargeCount", d.chargeCount()},
        {"protLevel1", d.protLevel1()},
        {"protLevel2", d.protLevel2()},
        {"protLevel3", d.protLevel3()},
        {"sysStatusText", d.sysStatusText()},
        {"tempCount", d.tempCount()},
        {"cellCount", d.cellCount()},
        {"temperatures", numbersToJson(d.temperatures())},
        {"cellVoltages", numbersToJson(d.cellVoltages())},
    };
}

JsonArray registersToJson(const BmsParameters &parameters)
{
    JsonArray result;
    result.reserve(parameters.registers().size());
    for (const std::uint16_t value : parameters.registers())
        result.emplace_back(int(value));
    return result;
}

JsonArray parameterListToJson(const BmsParameters &parameters)
{
    // Reverse lookup from parameter index to category name, sized to kCount. Every def.index()
    // must lie below kCount. An index no category lists keeps an empty name, and one listed twice
    // takes the later category's name.
    QList<QString> categoryOf(BmsParameters::kCount);
    for (const ParamCategory &category : BmsParameters::categories()) {
        for (const ParamDef &def : category.params)
            categoryOf[def.index()] = category.name;
    }
    JsonArray result;
    result.reserve(BmsParameters::kCount);
    for (int index = 0; index < BmsParameters::kCount; ++index) {
        const ParamDef def = BmsParameters::definition(index);
        // QList::value gives 0 for an index past the read's registers, so a short read still lists
        // every parameter, formatted from 0.
        result.emplace_back(JsonObject{
            {"index", index},
            {"name", def.name()},
            {"category", categoryOf[index]},
            {"text", def.format(parameters.registers().value(index))},
            {"unit", def.unit()},
        });
    }
    return result;
}

JsonArray catalogueToJson(const QList<ParamCategory> &categories)
{
    JsonArray result;
    result.reserve(categories.size());
    for (const ParamCategory &category : categories) {
        JsonArray params;
        params.reserve(category.params.size());
        // The catalogue holds each definition's scale, decimals and switch flag but no register
        // values, so it does not depend on any read.
        for (const ParamDef &def : category.params) {
            params.emplace_back(JsonObject{
                {"index", def.index()},
                {"name", def.name()},
                {"unit", def.unit()},
                {"scale", def.scale()},
                {"decimals", def.decimals()},
                {"isSwitch", def.isSwitch()},
            });
        }
        // Moving the finished array avoids copying every nested value.
        result.emplace_back(JsonObject{{"name", category.name}, {"params", std::move(params)}});
    }
    return result;
}
