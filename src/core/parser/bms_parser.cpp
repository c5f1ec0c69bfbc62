/*
 * Decodes the register data of BMS answers into overview and detail models and into the texts
 * shown for protections and status. Big-endian words are read by byteAt, u16, s16 and u32. Reader
 * walks the fields from offset 64, past the two 32-byte serial numbers, and leaves a field at its
 * default when its bytes run past the data. Protection and status words become text through tables
 * of member pointers into S, looked up in S::current() on each call, so the texts follow the
 * language in force at the moment of decoding. No state is kept between calls.
 */
#include "bms_parser.h"

#include "core/l10n/strings.h"

#include <algorithm>
#include <array>

namespace {

// Joins the names of several set bits in one field, so bits 0 and 2 read as two names with this
// between them.
const QString kSeparator = QStringLiteral(" | ");

std::uint8_t byteAt(QByteArrayView data, qsizetype offset)
{
    return static_cast<std::uint8_t>(data[offset]);
}

std::uint16_t u16(QByteArrayView data, qsizetype offset)
{
    // High byte first: bytes 0x12 0x34 give 0x1234. There is no bounds check here; in this file
    // each call sits behind Reader::has or a length test.
    return static_cast<std::uint16_t>(byteAt(data, offset) << 8 | byteAt(data, offset + 1));
}

std::int16_t s16(QByteArrayView data, qsizetype offset)
{
    // The same bits read as two's complement: 0xFFF6 gives -10, which parseOverview turns into a
    // temperature of -1.0.
    return static_cast<std::int16_t>(u16(data, offset));
}

std::uint32_t u32(QByteArrayView data, qsizetype offset)
{
    // Two words, with the one at offset as the high half: 00 01 86 A0 gives 0x000186A0 = 100000.
    return std::uint32_t(u16(data, offset)) << 16 | u16(data, offset + 2);
}

// Reads fields in order from a reading position; a field is read only when all its bytes are there.
class Reader
{
public:
    explicit Reader(QByteArrayView data, qsizetype position) : m_data(data), m_pos(position) {}

    // True when m_pos + bytes <= size. With 100 bytes of data, a word at 98 fits and one at 99
    // does not.
    bool has(qsizetype bytes) const { return m_pos + bytes - 1 < m_data.size(); }
    void skip(qsizetype bytes) { m_pos += bytes; }
    qsizetype position() const { return m_pos; }

    // Reads the field and moves past it only when it fits. Otherwise the field keeps its value and
    // the position stays where it is, so the caller's defaults show through for short data.
    template <typename T, typename Read> void take(T &field, qsizetype bytes, Read read)
    {
        if (!has(bytes))
            return;
        field = read(m_data, m_pos);
        m_pos += bytes;
    }

private:
    QByteArrayView m_data;
    qsizetype m_pos;
};

// Pairs the S member that holds a status flag's shown label with a key that does not change with
// the language.
struct FlagName
{
    QString S::*label;
    QString key;
};

// Indexed by bit: entry n names bit n of the system status word, for bits 0 to 14. Bit 15 has no
// entry and is never reported.
const std::array<FlagName, 15> kStatusFlags{{
    {&S::statusChargeMos, QStringLiteral("CMOS_FLAG")},
    {&S::statusDischargeMos, QStringLiteral("DMOS_FLAG")},
    {&S::preCharge, QStringLiteral("PCSG_FLAG")},
    {&S::preDischarge, QStringLiteral("PDSG_FLAG")},
    {&S::charging, QStringLiteral("CSG_FLAG")},
    {&S::discharging, QStringLiteral("DSG_FLAG")},
    {&S::weakSwitch, QStringLiteral("KEY_FLAG")},
    {&S::heating, QStringLiteral("HEAT_FLAG")},
    {&S::buzzer, QStringLiteral("BEEP_FLAG")},
    {&S::display, QStringLiteral("LED_FLAG")},
    {&S::ccCharge, QStringLiteral("CC_FLAG")},
    {&S::lowBattery, QStringLiteral("SOC_LOW1")},
    {&S::iwdgReset, QStringLiteral("IWDG_FLAG")},
    {&S::fuseBlown, QStringLiteral("SCP_FLAG")},
    {&S::factoryMode, QStringLiteral("FACTORY_FLAG")},
}};

// Bit 9 differs between the levels and is filled in by _protBits.
const std::array<QString S::*, 16> kProtectionNames{
    &S::totalOv,        &S::totalUv,
    &S::cellOv,         &S::cellUv,
    &S::deepUv,         &S::voltageDiff,
    &S::chargeOc,       &S::dischargeOc1,
    &S::dischargeOc2,   nullptr,
    &S::mosHighTemp,    &S::envHighTemp,
    &S::chargeHighTemp, &S::dischargeHighTemp,
    &S::chargeLowTemp,  &S::dischargeLowTemp,
};

// Only the three lowest bits of the level-3 word have names; _parseLv3 ignores every higher bit.
const std::array<QString S::*, 3> kLevel3Names{&S::chargeMosFault, &S::dischargeMosFault,
                                               &S::sensorDisconnected};

} // namespace

std::optional<QByteArray> BmsParser::extractRegisterData(QByteArrayView frame)
{
    // Needs at least 5 bytes and function code 0x03 at index 1. Byte 2 is the count of data bytes
    // that follow.
    if (frame.size() < 5 || byteAt(frame, 1) != 0x03)
        return std::nullopt;
    const qsizetype n = byteAt(frame, 2);
    // The counted bytes must all be present: n = 4 needs a frame of 7 bytes or more. Any bytes
    // after them are ignored.
    if (frame.size() < n + 3)
        return std::nullopt;
    return frame.sliced(3, n).toByteArray();
}

QString BmsParser::_parseSn(QByteArrayView bytes)
{
    QString text;
    text.reserve(bytes.size());
    const auto appendPrintable = [&text](std::uint8_t b) {
        if (b >= 0x20 && b <= 0x7E)
            text.append(QChar(b));
    };
    // Each two-byte word holds its characters low byte first, so the pair is appended swapped:
    // bytes 'B','A','D','C' give "ABCD". An odd last byte is dropped, and so is any byte outside
    // printable ASCII.
    for (qsizetype i = 0; i + 1 < bytes.size(); i += 2) {
        appendPrintable(byteAt(bytes, i + 1));
        appendPrintable(byteAt(bytes, i));
    }
    text = std::move(text).trimmed();
    // Data that is all blank or unprintable reads as the localized not-available text.
    return text.isEmpty() ? S::current().notAvailable : text;
}

double BmsParser::_i32(QByteArrayView data, qsizetype offset)
{
    // Reinterprets the unsigned word pair as signed: 0xFFFFFC18 gives -1000, which becomes a
    // current of -1.0 after the callers divide by 1000.
    return static_cast<double>(static_cast<std::int32_t>(u32(data, offset)));
}

namespace {

QString protectionName(const S &s, int bit, bool isLevel2)
{
    // Bit 9 has no table entry. It takes S::shortCircuit on level 2 and S::tempDiff on level 1.
    QString S::*field = kProtectionNames[bit];
    if (bit == 9)
        field = isLevel2 ? &S::shortCircuit : &S::tempDiff;
    const QString &name = s.*field;
    // A name that is empty in the current strings falls back to "Bit9" and the like, so no set bit
    // vanishes from the text.
    return name.isEmpty() ? QStringLiteral("Bit%1").arg(bit) : name;
}

} // namespace

QString BmsParser::_protBits(std::uint16_t value, bool isLevel2)
{
    const S &s = S::current();
    // A zero word reads as the none text rather than an empty string.
    if (value == 0)
        return s.none;
    QString text;
    text.reserve(96);
    // Bits are listed from the lowest up: 0x0005 gives the texts of S::totalOv and S::cellOv
    // joined by the separator.
    for (int bit = 0; bit < 16; ++bit) {
        if (!(value & (1u << bit)))
            continue;
        if (!text.isEmpty())
            text += kSeparator;
        text += protectionName(s, bit, isLevel2);
    }
    return text;
}

QStringList BmsParser::protectionTexts()
{
    const S &s = S::current();
    // The none text comes first. add keeps only first occurrences, so level 2 contributes only
    // names that level 1 has not already given, such as its bit-9 name when that differs.
    QStringList texts{s.none};
    const auto add = [&texts](const QString &text) {
        if (!texts.contains(text))
            texts.append(text);
    };
    for (const bool isLevel2 : {false, true}) {
        for (int bit = 0; bit < 16; ++bit)
            add(protectionName(s, bit, isLevel2));
    }
    // The level-3 names follow, again skipping any text already present.
    for (QString S::*field : kLevel3Names)
        add(s.*field);
    return texts;
}

QString BmsParser::_parseLv1(QByteArrayView data, qsizetype offset)
{
    return _protBits(u16(data, offset), false);
}

QString BmsParser::_parseLv2(QByteArrayView data, qsizetype offset)
{
    return _protBits(u16(data, offset), true);
}

QString BmsParser::_parseLv3(QByteArrayView data, qsizetype offset)
{
    const S &s = S::current();
    const std::uint16_t value = u16(data, offset);
    QString text;
    // Only bits 0 to 2 are looked at: 0x0008 has no named bit and reads as none, while 0x0005
    // gives the first and third names.
    for (std::size_t bit = 0; bit < kLevel3Names.size(); ++bit) {
        if (value & (1u << bit)) {
            if (!text.isEmpty())
                text += kSeparator;
            text += s.*kLevel3Names[bit];
        }
    }
    return text.isEmpty() ? s.none : text;
}

QList<SysStatusBit> BmsParser::_parseSysStatus(std::uint16_t value)
{
    const S &s = S::current();
    QList<SysStatusBit> bits;
    bits.reserve(kStatusFlags.size());
    // One entry per flag, set or not, so the list always holds 15 entries in bit order. The key
    // stays fixed while the label follows the language.
    for (std::size_t bit = 0; bit < kStatusFlags.size(); ++bit) {
        bits.append(
            SysStatusBit(s.*kStatusFlags[bit].label, kStatusFlags[bit].key, (value & (1u << bit)) != 0));
    }
    return bits;
}

QString BmsParser::_parseSysStr(std::uint16_t value)
{
    const S &s = S::current();
    // Zero reads as standby; otherwise the labels of the set bits among 0 to 14 are joined, lowest
    // first.
    if (value == 0)
        return s.standby;
    QString text;
    text.reserve(96);
    for (std::size_t bit = 0; bit < kStatusFlags.size(); ++bit) {
        if (value & (1u << bit)) {
            if (!text.isEmpty())
                text += kSeparator;
            text += s.*kStatusFlags[bit].label;
        }
    }
    return text;
}

namespace {

// Register value over a power of ten: dividing gives the double nearest the decimal value (3.3455), where
// multiplying by 0.0001 can land a step off it and print as 3.3455000000000004.
double scaledU16(QByteArrayView d, qsizetype p, double divisor)
{
    return u16(d, p) / divisor;
}

} // namespace

BmsOverview BmsParser::parseOverview(QByteArrayView data)
{
    const S &s = S::current();
    const qsizetype length = data.size();
    BmsOverview o;
    // The two serial numbers fill bytes 0 to 31 and 32 to 63. Shorter data shows "--" for both
    // instead of decoding a partial number.
    if (length >= 64) {
        o.m_bmsSn = _parseSn(data.first(32));
        o.m_packSn = _parseSn(data.sliced(32, 32));
    } else {
        o.m_bmsSn = o.m_packSn = QStringLiteral("--");
    }
    // Protection texts default to none, so an answer too short to hold them shows none rather than
    // an empty field.
    o.m_protLevel1 = o.m_protLevel2 = s.none;

    // From offset 64 come the voltage, a two-word signed current at 66, SOC, SOH, capacity and
    // cycle count. Then 14 bytes are skipped, up to the level-1 protection word at 92.
    Reader r(data, 64);
    r.take(o.m_totalVoltage, 2, [](auto d, auto p) { return scaledU16(d, p, 100); });
    // The current is in thousandths: a raw -1500 gives -1.5. The voltage, SOC and SOH are in
    // hundredths, so a raw 5230 gives 52.3.
    r.take(o.m_totalCurrent, 4, [](auto d, auto p) { return _i32(d, p) / 1000; });
    r.take(o.m_soc, 2, [](auto d, auto p) { return scaledU16(d, p, 100); });
    r.take(o.m_soh, 2, [](auto d, auto p) { return scaledU16(d, p, 100); });
    r.take(o.m_capacity, 2, [](auto d, auto p) { return scaledU16(d, p, 10); });
    r.take(o.m_cycleCount, 2, [](auto d, auto p) { return int(u16(d, p)); });
    r.skip(14);
    r.take(o.m_protLevel1, 2, [](auto d, auto p) { return _parseLv1(d, p); });
    r.take(o.m_protLevel2, 2, [](auto d, auto p) { return _parseLv2(d, p); });
    // The level-3 word at 96 is skipped here, since only parseDetail reads it. The status word
    // follows at 98.
    r.skip(2);
    r.take(o.m_sysStatus, 2, [](auto d, auto p) { return _parseSysStatus(u16(d, p)); });

    if (r.has(2)) {
        r.skip(2); // temperature count: the overview reads the eight slots regardless
        std::array<double, 8> temps{};
        std::size_t read = 0;
        // Reads up to eight signed readings in tenths from offset 102, or fewer if the data ends
        // first.
        while (read < temps.size() && r.has(2)) {
            temps[read++] = s16(data, r.position()) / 10.0;
            r.skip(2);
        }
        if (read >= 1)
            o.m_mosTemp = temps[0];
        if (read >= 2) {
            // The cell range is slots 1 to 3, cut at what was read: with read = 2 it is slot 1
            // alone, and with read = 8 it is slots 1, 2 and 3. Slots 4 to 7 never count.
            const auto [lo, hi] =
                std::minmax_element(temps.begin() + 1, temps.begin() + std::min<std::size_t>(read, 4));
            o.m_minCellTemp = *lo;
            o.m_maxCellTemp = *hi;
        }
    }

    if (r.has(2)) {
        // The cell count word at 118 bounds the loop, together with the 32-cell cap and the end of
        // the data. A count of 0 leaves the cell fields at their defaults.
        const int count = u16(data, r.position());
        r.skip(2);
        int read = 0;
        std::uint16_t lo = 0;
        std::uint16_t hi = 0;
        while (read < count && read < 32 && r.has(2)) {
            const std::uint16_t v = u16(data, r.position());
            // The first cell seeds both extremes, so no sentinel value is needed.
            lo = read == 0 ? v : std::min(lo, v);
            hi = read == 0 ? v : std::max(hi, v);
            ++read;
            r.skip(2);
        }
        if (read > 0) {
            // In register units first, so the spread is as exact as the cells (0.0082, not 0.00819...).
            o.m_maxCellVoltage = hi / 10000.0;
            o.m_minCellVoltage = lo / 10000.0;
            o.m_maxVoltageDiff = (hi - lo) / 10000.0;
        }
    }
    return o;
}

BmsDetail BmsParser::parseDetail(QByteArrayView data)
{
    const S &s = S::current();
    BmsDetail d;
    // These defaults hold for fields that a short answer lacks: none for the protections and
    // standby for the status.
    d.m_protLevel1 = d.m_protLevel2 = d.m_protLevel3 = s.none;
    d.m_sysStatusText = s.standby;

    // The layout matches parseOverview up to 76. After that come the charge count at 78, the
    // two-word energy totals in tenths at 80 and 84, four skipped bytes, the protections at 92, 94
    // and 96, the status at 98 and the temperature count at 100.
    Reader r(data, 64);
    r.take(d.m_totalVoltage, 2, [](auto b, auto p) { return scaledU16(b, p, 100); });
    r.take(d.m_totalCurrent, 4, [](auto b, auto p) { return _i32(b, p) / 1000; });
    r.take(d.m_soc, 2, [](auto b, auto p) { return scaledU16(b, p, 100); });
    r.take(d.m_soh, 2, [](auto b, auto p) { return scaledU16(b, p, 100); });
    r.take(d.m_capacity, 2, [](auto b, auto p) { return scaledU16(b, p, 10); });
    r.take(d.m_cycleCount, 2, [](auto b, auto p) { return int(u16(b, p)); });
    r.take(d.m_chargeCount, 2, [](auto b, auto p) { return int(u16(b, p)); });
    // A total of 100000 in tenths gives 10000.0.
    r.take(d.m_totalCharged, 4, [](auto b, auto p) { return u32(b, p) / 10.0; });
    r.take(d.m_totalDischarged, 4, [](auto b, auto p) { return u32(b, p) / 10.0; });
    r.skip(4);
    r.take(d.m_protLevel1, 2, [](auto b, auto p) { return _parseLv1(b, p); });
    r.take(d.m_protLevel2, 2, [](auto b, auto p) { return _parseLv2(b, p); });
    r.take(d.m_protLevel3, 2, [](auto b, auto p) { return _parseLv3(b, p); });
    r.take(d.m_sysStatusText, 2, [](auto b, auto p) { return _parseSysStr(u16(b, p)); });
    r.take(d.m_tempCount, 2, [](auto b, auto p) { return int(u16(b, p)); });

    d.m_temperatures.reserve(8);
    // Eight slots are read whatever m_tempCount says. The list holds as many as the data contains:
    // it can be shorter than eight but never longer.
    while (d.m_temperatures.size() < 8 && r.has(2)) {
        d.m_temperatures.append(s16(data, r.position()) / 10.0);
        r.skip(2);
    }

    if (r.has(2)) {
        d.m_cellCount = u16(data, r.position());
        r.skip(2);
        d.m_cellVoltages.reserve(std::min(d.m_cellCount, 32));
        // Cell voltages are in ten-thousandths: 33455 gives 3.3455. The list stops at m_cellCount,
        // at 32 or at the end of the data, whichever comes first, so it can be shorter than
        // m_cellCount.
        while (d.m_cellVoltages.size() < d.m_cellCount && d.m_cellVoltages.size() < 32 && r.has(2)) {
            d.m_cellVoltages.append(u16(data, r.position()) / 10000.0);
            r.skip(2);
        }
    }
    return d;
}
