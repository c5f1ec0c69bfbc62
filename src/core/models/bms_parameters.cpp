/*
 * Holds the fixed catalogue of the 77-register parameter block and the conversions around it.
 * kParams gives each register its unit, scale, decimals and switch flag, and kCategories groups
 * contiguous index ranges for display. definition and categories turn these into ParamDef values
 * named from S::current() at call time. ParamDef converts between raw registers and display values
 * both ways. BmsParameters wraps one read of the block.
 */
#include "bms_parameters.h"

#include "core/l10n/number_format.h"
#include "core/l10n/strings.h"

#include <array>
#include <cmath>

namespace {

// One register's reading rule: display value = raw / scale, shown with that many decimals; switch
// registers show on or off instead.
struct ParamSpec
{
    const char16_t *unit;
    double scale;
    int decimals;
    bool isSwitch;
};

// Register map of the parameter block, index = register - 0x1100.
const std::array<ParamSpec, BmsParameters::kCount> kParams{{
    {u"", 1, 0, false},     // 0
    {u"Ah", 10, 1, false},  // 1
    {u"", 1, 0, false},     // 2
    {u"uΩ", 1, 0, false},   // 3
    {u"BIT", 1, 0, false},  // 4
    {u"", 1, 0, true},      // 5
    {u"V", 100, 2, false},  // 6
    {u"ms", 0.1, 0, false}, // 7
    {u"V", 100, 2, false},  // 8
    {u"", 1, 0, true},      // 9
    {u"V", 100, 2, false},  // 10
    {u"ms", 0.1, 0, false}, // 11
    {u"V", 100, 2, false},  // 12
    {u"", 1, 0, true},      // 13
    {u"V", 1000, 3, false}, // 14
    {u"ms", 0.1, 0, false}, // 15
    {u"V", 1000, 3, false}, // 16
    {u"", 1, 0, true},      // 17
    {u"V", 1000, 3, false}, // 18
    {u"ms", 0.1, 0, false}, // 19
    {u"V", 1000, 3, false}, // 20
    {u"", 1, 0, true},      // 21
    {u"V", 1000, 3, false}, // 22
    {u"ms", 0.1, 0, false}, // 23
    {u"V", 1000, 3, false}, // 24
    {u"", 1, 0, true},      // 25
    {u"V", 1000, 3, false}, // 26
    {u"ms", 0.1, 0, false}, // 27
    {u"V", 1000, 3, false}, // 28
    {u"", 1, 0, true},      // 29
    {u"A", 10, 1, false},   // 30
    {u"ms", 0.1, 0, false}, // 31
    {u"s", 1, 0, false},    // 32
    {u"", 1, 0, true},      // 33
    {u"A", 10, 1, false},   // 34
    {u"ms", 0.1, 0, false}, // 35
    {u"s", 1, 0, false},    // 36
    {u"", 1, 0, true},      // 37
    {u"A", 10, 1, false},   // 38
    {u"ms", 0.1, 0, false}, // 39
    {u"s", 1, 0, false},    // 40
    {u"", 1, 0, true},      // 41
    {u"°C", 1, 0, false},   // 42
    {u"s", 1, 0, false},    // 43
    {u"°C", 1, 0, false},   // 44
    {u"", 1, 0, true},      // 45
    {u"°C", 1, 0, false},   // 46
    {u"s", 1, 0, false},    // 47
    {u"°C", 1, 0, false},   // 48
    {u"", 1, 0, true},      // 49
    {u"°C", 1, 0, false},   // 50
    {u"s", 1, 0, false},    // 51
    {u"°C", 1, 0, false},   // 52
    {u"", 1, 0, true},      // 53
    {u"°C", 1, 0, false},   // 54
    {u"s", 1, 0, false},    // 55
    {u"°C", 1, 0, false},   // 56
    {u"", 1, 0, true},      // 57
    {u"°C", 1, 0, false},   // 58
    {u"s", 1, 0, false},    // 59
    {u"°C", 1, 0, false},   // 60
    {u"", 1, 0, true},      // 61
    {u"°C", 1, 0, false},   // 62
    {u"s", 1, 0, false},    // 63
    {u"°C", 1, 0, false},   // 64
    {u"", 1, 0, true},      // 65
    {u"°C", 1, 0, false},   // 66
    {u"s", 1, 0, false},    // 67
    {u"°C", 1, 0, false},   // 68
    {u"", 1, 0, true},      // 69
    {u"°C", 1, 0, false},   // 70
    {u"°C", 1, 0, false},   // 71
    {u"°C", 1, 0, false},   // 72
    {u"", 1, 0, true},      // 73
    {u"%", 1, 0, false},    // 74
    {u"%", 1, 0, false},    // 75
    {u"%", 1, 0, false},    // 76
}};

// The title is a pointer to a QString member of S, so it is read from whichever S is current when
// categories runs; first and last are inclusive indices.
struct CategorySpec
{
    QString S::*title;
    int first;
    int last;
};

// The ranges 0-4, 5-12, 13-28, 29-40, 41-68 and 69-76 follow each other without gaps, so every
// index of the block lies in exactly one category.
const std::array<CategorySpec, 6> kCategories{{
    {&S::catBasic, 0, 4},
    {&S::catTotalVoltageProtection, 5, 12},
    {&S::catCellVoltageProtection, 13, 28},
    {&S::catCurrentProtection, 29, 40},
    {&S::catTemperatureProtection, 41, 68},
    {&S::catHeatingSoc, 69, 76},
}};

const QString kCelsius = QStringLiteral("°C");

} // namespace

ParamDef::ParamDef(int index, QString name, QString unit, double scale, int decimals, bool isSwitch)
    : m_index(index), m_name(std::move(name)), m_unit(std::move(unit)), m_scale(scale), m_decimals(decimals),
      m_isSwitch(isSwitch)
{}

// Switches only test for nonzero, and scale 1 prints the integer as is. Otherwise raw 3650 with
// scale 1000 and 3 decimals becomes formatFixed(3.65, 3), and an ms register with scale 0.1 turns
// raw 20 into 200.
QString ParamDef::format(int raw) const
{
    if (m_isSwitch)
        return raw != 0 ? S::current().on : S::current().off;
    if (m_scale == 1.0)
        return QString::number(raw);
    return formatFixed(raw / m_scale, m_decimals);
}

// Examples: 3.6 V at scale 1000 gives 3600, and 1.2345 gives 1234.5, rounded to 1235. -10 °C gives
// -10, stored as 65526. -1 V is refused because only temperatures may go negative.
std::optional<std::uint16_t> ParamDef::toRegister(double display) const
{
    if (!std::isfinite(display))
        return std::nullopt;
    const double rounded = std::round(display * m_scale); // std::round takes halves away from zero
    if (rounded >= 0 && rounded <= 65535)
        return static_cast<std::uint16_t>(rounded);
    if (isTemperature() && rounded >= -32768 && rounded < 0)
        return static_cast<std::uint16_t>(rounded + 65536);
    return std::nullopt;
}

bool ParamDef::isTemperature() const
{
    return m_unit == kCelsius;
}

std::optional<double> parseDisplayNumber(const QString &text)
{
    bool ok = false;
    const double value = text.trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    return value;
}

BmsParameters BmsParameters::fromRegisters(const QList<std::uint16_t> &values)
{
    // A deep copy: the new read must not share its list with the caller's (identity tells reads apart).
    return BmsParameters(QList<std::uint16_t>(values.cbegin(), values.cend()));
}

// Each register is two bytes, high byte first: bytes 0x0E, 0x42 give 0x0E42 = 3650. Any length
// other than 154 bytes is refused.
std::optional<BmsParameters> BmsParameters::fromRegisterData(QByteArrayView data)
{
    if (data.size() != 2 * kCount)
        return std::nullopt;
    QList<std::uint16_t> registers(kCount);
    for (int i = 0; i < kCount; ++i) {
        registers[i] = static_cast<std::uint16_t>(static_cast<std::uint8_t>(data[2 * i]) << 8 |
                                                  static_cast<std::uint8_t>(data[2 * i + 1]));
    }
    return BmsParameters(std::move(registers));
}

// Compares the lists' shared buffers, so a copy of a BmsParameters value is the same read, while
// an equal block built separately is not.
bool BmsParameters::isSameRead(const BmsParameters &other) const
{
    return m_registers.constData() == other.m_registers.constData();
}

ParamDef BmsParameters::definition(int index)
{
    const ParamSpec &p = kParams.at(static_cast<std::size_t>(index)); // throws for an index outside the block
    // QList::value gives an empty name when the current name list has no entry for this index.
    return ParamDef(index, S::current().paramNames.value(index), QString::fromUtf16(p.unit), p.scale,
                    p.decimals, p.isSwitch);
}

QList<ParamCategory> BmsParameters::categories()
{
    const S &s = S::current();
    QList<ParamCategory> result;
    result.reserve(kCategories.size());
    for (const CategorySpec &c : kCategories) {
        QList<ParamDef> params;
        params.reserve(c.last - c.first + 1);
        for (int i = c.first; i <= c.last; ++i)
            params.append(definition(i));
        result.append(ParamCategory{s.*c.title, std::move(params)});
    }
    return result;
}
