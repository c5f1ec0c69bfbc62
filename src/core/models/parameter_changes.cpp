/*
 * Compares parameter blocks and checks protection settings before a write. parameterChanges lists
 * differing registers, and releaseConflicts tests each threshold/release pair in display units.
 * describeConflict and parameterValueWithUnit turn a conflict into text, using definitions from
 * BmsParameters.
 */
#include "parameter_changes.h"

#include "bms_parameters.h"
#include "core/l10n/strings.h"

#include <array>

namespace {

// releaseBelow true means the release must lie below the threshold; false means above.
struct ProtectionPair
{
    int threshold;
    int release;
    bool releaseBelow;
};

// Thresholds and releases of the voltage and temperature protections, by index in the block.
constexpr std::array<ProtectionPair, 11> kProtectionPairs{{
    {6, 8, true},    // pack over-voltage (charge)
    {10, 12, false}, // pack under-voltage (discharge)
    {14, 16, true},  // cell over-voltage
    {18, 20, false}, // cell under-voltage
    {22, 24, false}, // cell deep under-voltage
    {42, 44, true},  // MOS over-temperature
    {46, 48, true},  // ambient over-temperature
    {50, 52, true},  // charge over-temperature
    {54, 56, true},  // discharge over-temperature
    {58, 60, false}, // charge under-temperature
    {62, 64, false}, // discharge under-temperature
}};

} // namespace

QList<ParameterChange> parameterChanges(const QList<std::uint16_t> &from, const QList<std::uint16_t> &to)
{
    QList<ParameterChange> changes;
    // Only the common prefix is compared; extra registers in the longer list are ignored.
    const qsizetype n = std::min(from.size(), to.size());
    for (qsizetype i = 0; i < n; ++i) {
        if (from[i] != to[i])
            changes.append(ParameterChange{int(i), from[i], to[i]});
    }
    return changes;
}

double parameterDisplayValue(int index, std::uint16_t raw)
{
    const ParamDef def = BmsParameters::definition(index);
    // Temperatures are read as signed, so raw 65526 becomes -10 °C; other registers stay unsigned.
    const int value = def.isTemperature() ? int(std::int16_t(raw)) : int(raw);
    return value / def.scale();
}

QString parameterValueWithUnit(int index, std::uint16_t raw)
{
    const ParamDef def = BmsParameters::definition(index);
    const QString text = def.format(raw);
    return def.unit().isEmpty() ? text : text + u' ' + def.unit();
}

QList<ReleaseConflict> releaseConflicts(const QList<std::uint16_t> &values)
{
    QList<ReleaseConflict> conflicts;
    // A shorter block would be indexed past its end below, so it yields no conflicts instead.
    if (values.size() < BmsParameters::kCount)
        return conflicts;
    for (const ProtectionPair &pair : kProtectionPairs) {
        const double threshold = parameterDisplayValue(pair.threshold, values[pair.threshold]);
        const double release = parameterDisplayValue(pair.release, values[pair.release]);
        // Compared in display units so that signed temperatures order correctly. For example, a
        // cell OV threshold of 3600 and release of 3650 give 3.6 and 3.65; the release is not
        // below, so this is a conflict.
        if (pair.releaseBelow ? release >= threshold : release <= threshold)
            conflicts.append(ReleaseConflict{pair.threshold, pair.release, pair.releaseBelow});
    }
    return conflicts;
}

QString describeConflict(const ReleaseConflict &conflict, const QList<std::uint16_t> &values, const S &texts)
{
    const QString &pattern =
        conflict.releaseBelow ? texts.releaseBelowThreshold : texts.releaseAboveThreshold;
    // values.value yields 0 for an index the list lacks, so the text still builds.
    return pattern.arg(BmsParameters::definition(conflict.release).name(),
                       parameterValueWithUnit(conflict.release, values.value(conflict.release)),
                       BmsParameters::definition(conflict.threshold).name(),
                       parameterValueWithUnit(conflict.threshold, values.value(conflict.threshold)));
}
