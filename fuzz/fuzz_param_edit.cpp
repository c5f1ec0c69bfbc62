// The parameter edit dialog: the text typed for a value is parsed and turned into a register value for
// every parameter of the block. The first two input bytes are also taken as a register value and must
// survive display and re-entry unchanged.
#include "core/l10n/strings.h"
#include "core/models/bms_parameters.h"
#include "fuzz_check.h"

#include <cmath>
#include <cstdint>

namespace {

const QList<ParamDef> &definitions()
{
    static const QList<ParamDef> all = [] {
        S::setLocale(QStringLiteral("en"));
        QList<ParamDef> defs;
        for (int i = 0; i < BmsParameters::kCount; ++i)
            defs.append(BmsParameters::definition(i));
        return defs;
    }();
    return all;
}

QString describe(const ParamDef &def, const QString &text)
{
    return QStringLiteral("index %1 (scale %2), text '%3'").arg(def.index()).arg(def.scale()).arg(text);
}

// What the dialog would write for `text`, checked against the number it stands for.
void checkEntry(const ParamDef &def, const QString &text, double entered)
{
    const std::optional<std::uint16_t> reg = def.toRegister(entered);
    const double exact = entered * def.scale();
    const double slack = 1e-9 * std::max(1.0, std::fabs(exact));
    // Within the register's range the value is always taken; clearly outside it, never.
    if (exact >= -0.5 + slack && exact <= 65535.5 - slack)
        FUZZ_CHECK(reg.has_value(), describe(def, text));
    if (exact > 65535.5 + slack || exact < -32768.5 - slack || (exact < -0.5 - slack && !def.isTemperature()))
        FUZZ_CHECK(!reg.has_value(), describe(def, text));
    if (!reg)
        return;

    // The nearest register step; a negative temperature as its 16-bit two's complement.
    const double stored = *reg >= 32768 && exact < 0 ? *reg - 65536.0 : *reg;
    FUZZ_CHECK(std::fabs(stored - exact) <= 0.5 + slack, describe(def, text));

    // Shown again and entered again, the value stays the same register value.
    if (!def.isSwitch()) {
        const QString shown = def.format(*reg);
        const std::optional<double> reentered = parseDisplayNumber(shown);
        FUZZ_CHECK(reentered.has_value(), describe(def, shown));
        FUZZ_CHECK(def.toRegister(*reentered) == reg,
                   describe(def, text) + QStringLiteral(" shown ") + shown);
    }
}

void checkRoundTrip(const ParamDef &def, std::uint16_t raw)
{
    if (def.isSwitch()) {
        FUZZ_CHECK(def.format(raw) == (raw ? S::current().on : S::current().off));
        return;
    }
    const QString shown = def.format(raw);
    const std::optional<double> entered = parseDisplayNumber(shown);
    FUZZ_CHECK(entered.has_value(), describe(def, shown));
    FUZZ_CHECK(def.toRegister(*entered) == raw, describe(def, shown));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QList<ParamDef> &defs = definitions();
    if (size >= 2) {
        const auto raw = static_cast<std::uint16_t>(data[0] << 8 | data[1]);
        for (const ParamDef &def : defs)
            checkRoundTrip(def, raw);
    }

    const QString text = fuzzText(data, size);
    const std::optional<double> entered = parseDisplayNumber(text);
    if (!entered)
        return 0;
    FUZZ_CHECK(std::isfinite(*entered));
    for (const ParamDef &def : defs)
        checkEntry(def, text, *entered);
    return 0;
}
