#pragma once

#include <QByteArrayView>
#include <QList>
#include <QString>
#include <cstdint>
#include <optional>

// One parameter of the block: where it sits, what it is called now, and how its register reads.
class ParamDef
{
public:
    ParamDef(int index, QString name, QString unit, double scale, int decimals, bool isSwitch);

    int index() const { return m_index; }
    const QString &name() const { return m_name; }
    const QString &unit() const { return m_unit; }
    // Divisor from register value to display value.
    double scale() const { return m_scale; }
    int decimals() const { return m_decimals; }
    bool isSwitch() const { return m_isSwitch; }

    // Display text of a register value, without the unit. Switch texts come from S::current().
    QString format(int raw) const;

    // Register value of an entered display value: nearest integer of display x scale, halves away from
    // zero. nullopt when it is not finite or does not fit a register: 0..65535, and for temperatures
    // also -32768..-1, which the BMS holds as 16-bit two's complement. Out-of-range values are refused
    // rather than wrapped, so a typo cannot become a very different protection threshold.
    std::optional<std::uint16_t> toRegister(double display) const;

    bool isTemperature() const;

private:
    int m_index;
    QString m_name;
    QString m_unit;
    double m_scale;
    int m_decimals;
    bool m_isSwitch;
};

// Decimal number typed by the user, surrounding blanks ignored; nullopt unless finite.
std::optional<double> parseDisplayNumber(const QString &text);

struct ParamCategory
{
    QString name;
    QList<ParamDef> params;
};

// One read of the 77-register parameter block. Immutable; every read owns a list of its own.
class BmsParameters
{
public:
    static constexpr int kCount = 77;

    static BmsParameters fromRegisters(const QList<std::uint16_t> &values);
    // The block from the register data of a read answer: exactly 154 bytes, big-endian registers.
    static std::optional<BmsParameters> fromRegisterData(QByteArrayView data);

    const QList<std::uint16_t> &registers() const { return m_registers; }
    // True when both come from the same read (same list), not merely equal contents.
    bool isSameRead(const BmsParameters &other) const;

    // The catalogue in display order, named in the language of S::current() at the time of the call.
    static QList<ParamCategory> categories();
    // index 0..76; anything else throws std::out_of_range.
    static ParamDef definition(int index);

private:
    explicit BmsParameters(QList<std::uint16_t> registers) : m_registers(std::move(registers)) {}

    QList<std::uint16_t> m_registers;
};
