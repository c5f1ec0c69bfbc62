/*
 * Renders one status answer (an overview record, a detail record and the link figures) as aligned
 * text, a compact JSON object or a CSV row. All three forms stamp the time through timeText, and
 * JSON reuses the record encoders of bms_json. The CSV row and statusCsvHeader are built from the
 * same constant lists and the same linkFields, so their columns match only while both builders
 * change together. Text labels come from the current S strings and are padded by display width,
 * not character count.
 */
#include "status_format.h"

#include "core/ble/link_health.h"
#include "core/l10n/number_format.h"
#include "core/l10n/strings.h"
#include "core/models/bms_detail.h"
#include "core/models/bms_overview.h"
#include "core/output/bms_json.h"
#include "core/output/text_columns.h"

#include <QLocale>
#include <QStringList>

namespace {

// The most a status block holds (the decoder's limits).
constexpr int kTemperatureColumns = 8;
constexpr int kCellColumns = 32;
// Values per text row. The row labels follow this value, so changing it changes ranges like "1-8".
constexpr int kValuesPerTextLine = 8;

// Order of the system-status flag columns, shared by the CSV header and every row.
const QStringList kStatusFlagKeys{
    QStringLiteral("CMOS_FLAG"), QStringLiteral("DMOS_FLAG"), QStringLiteral("PCSG_FLAG"),
    QStringLiteral("PDSG_FLAG"), QStringLiteral("CSG_FLAG"),  QStringLiteral("DSG_FLAG"),
    QStringLiteral("KEY_FLAG"),  QStringLiteral("HEAT_FLAG"), QStringLiteral("BEEP_FLAG"),
    QStringLiteral("LED_FLAG"),  QStringLiteral("CC_FLAG"),   QStringLiteral("SOC_LOW1"),
    QStringLiteral("IWDG_FLAG"), QStringLiteral("SCP_FLAG"),  QStringLiteral("FACTORY_FLAG"),
};

// ISO 8601 with milliseconds and the offset from UTC ("Z" for UTC), local times included.
QString timeText(const QDateTime &time)
{
    // A local time is turned into one with a fixed offset, so the ISO text carries that offset,
    // e.g. +02:00.
    if (time.timeSpec() == Qt::LocalTime)
        return time.toOffsetFromUtc(time.offsetFromUtc()).toString(Qt::ISODateWithMs);
    // UTC prints with Z, and an offset time prints with its offset.
    return time.toString(Qt::ISODateWithMs);
}

// --- link ------------------------------------------------------------------------------------------

// One figure by its name: a text, or a number that may be unknown.
struct LinkField
{
    QString key;
    // Set for numeric figures and empty when unknown; text is filled only for the state.
    std::optional<qint64> number;
    QString text;
};

template <typename T> std::optional<qint64> known(const std::optional<T> &value)
{
    // Widens the link's narrower optional numbers to the qint64 every LinkField holds, keeping an
    // unknown value as nullopt.
    return value ? std::optional<qint64>(*value) : std::nullopt;
}

QList<LinkField> linkFields(const LinkFigures &f)
{
    // This one list feeds the JSON object, the CSV row and the CSV header, so names and order
    // agree across all three. The state is the only text figure.
    return {
        {QStringLiteral("state"), {}, linkStateName(f.state)},
        {QStringLiteral("uuidGroup"), known(f.uuidGroup), {}},
        {QStringLiteral("payloadSize"), known(f.payloadSize), {}},
        {QStringLiteral("rssi"), known(f.rssi), {}},
        {QStringLiteral("rssiAgeMs"), f.rssiAgeMs, {}},
        {QStringLiteral("lastAnswerAgeMs"), f.lastAnswerAgeMs, {}},
        {QStringLiteral("requests"), f.requests, {}},
        {QStringLiteral("answers"), f.answers, {}},
        {QStringLiteral("rejected"), f.rejected, {}},
        {QStringLiteral("reconnects"), f.reconnects, {}},
        {QStringLiteral("longestOutageMs"), f.longestOutageMs, {}},
        {QStringLiteral("joined"), f.joined, {}},
        {QStringLiteral("piecesDropped"), f.piecesDropped, {}},
    };
}

JsonValue linkToJson(const LinkFigures &figures)
{
    JsonObject object;
    for (const LinkField &field : linkFields(figures)) {
        // Text is tried first. A field with neither text nor number is written as null.
        if (!field.text.isEmpty())
            object.emplace_back(field.key, field.text);
        else if (field.number)
            object.emplace_back(field.key, *field.number);
        else
            object.emplace_back(field.key, JsonValue());
    }
    return object;
}

// --- text ------------------------------------------------------------------------------------------

QString withUnit(double value, int decimals, const QString &unit)
{
    return formatFixed(value, decimals) + u' ' + unit;
}

// Rows of eight values, each row labelled with the range of numbers it holds ("1-8").
QStringList numberedRows(const QList<double> &values, double factor, int decimals, const QString &unit)
{
    QStringList rows;
    // Example: 13 values give a row "1-8" with eight numbers and a row "9-13" with five; an empty
    // list gives no rows.
    for (qsizetype first = 0; first < values.size(); first += kValuesPerTextLine) {
        const qsizetype last = std::min(values.size(), first + kValuesPerTextLine);
        QStringList texts;
        for (qsizetype i = first; i < last; ++i)
            texts << formatFixed(values[i] * factor, decimals);
        const QString range = QStringLiteral("%1-%2").arg(first + 1).arg(last);
        // The range is padded to six characters so that the values of every row start in the same
        // column.
        rows << QStringLiteral("  %1 %2 %3").arg(range.leftJustified(6), texts.join(u' '), unit);
    }
    return rows;
}

QByteArray asText(const BmsOverview &o, const BmsDetail &d, const QDateTime &time)
{
    const S &s = S::current();
    const QString mV = QStringLiteral("mV");
    const QList<std::pair<QString, QString>> rows{
        {s.updated, timeText(time)},
        {QStringLiteral("BMS SN"), o.bmsSn()},
        {QStringLiteral("Pack SN"), o.packSn()},
        {s.totalVoltage, withUnit(d.totalVoltage(), 2, QStringLiteral("V"))},
        {s.totalCurrent, withUnit(d.totalCurrent(), 3, QStringLiteral("A"))},
        {QStringLiteral("SOC"), withUnit(d.soc(), 1, QStringLiteral("%"))},
        {QStringLiteral("SOH"), withUnit(d.soh(), 1, QStringLiteral("%"))},
        {s.capacity, withUnit(d.capacity(), 1, QStringLiteral("Ah"))},
        {s.cycleCount, QString::number(d.cycleCount())},
        {s.chargeCount, QString::number(d.chargeCount())},
        {s.totalCharged, withUnit(d.totalCharged(), 1, QStringLiteral("Ah"))},
        {s.totalDischarged, withUnit(d.totalDischarged(), 1, QStringLiteral("Ah"))},
        {s.maxCellV, withUnit(o.maxCellVoltage() * 1000, 0, mV)},
        {s.minCellV, withUnit(o.minCellVoltage() * 1000, 0, mV)},
        {s.maxVDiff, withUnit(o.maxVoltageDiff() * 1000, 0, mV)},
        {s.mosTemp, withUnit(o.mosTemp(), 1, QStringLiteral("°C"))},
        {s.maxCellTemp, withUnit(o.maxCellTemp(), 1, QStringLiteral("°C"))},
        {s.minCellTemp, withUnit(o.minCellTemp(), 1, QStringLiteral("°C"))},
        {s.level1, d.protLevel1()},
        {s.level2, d.protLevel2()},
        {s.level3, d.protLevel3()},
        {s.systemStatus, d.sysStatusText()}, // the active flags of the overview, by name
    };
    // Labels are measured in display columns, so wide characters still line the values up.
    int width = 0;
    for (const auto &row : rows)
        width = std::max(width, displayWidth(row.first));

    QStringList lines;
    for (const auto &[label, value] : rows)
        lines << padToWidth(label, width + 2) + value;
    lines << QStringLiteral("%1 (%2)").arg(s.temperature).arg(d.tempCount());
    lines << numberedRows(d.temperatures(), 1, 1, QStringLiteral("°C"));
    lines << QStringLiteral("%1 (%2)").arg(s.cellVoltage).arg(d.cellCount());
    // Cell voltages are in volts, and the factor 1000 shows them in mV with one decimal; e.g.
    // 3.2871 becomes 3287.1.
    lines << numberedRows(d.cellVoltages(), 1000, 1, mV);
    // Every line ends in a newline, the last one included.
    return lines.join(u'\n').toUtf8() + '\n';
}

// --- csv -------------------------------------------------------------------------------------------

QString csvNumber(double value)
{
    // QString::number ignores the locale, so the decimal point is always a dot, and the form is
    // the shortest round-trip one.
    return QString::number(value, 'g', QLocale::FloatingPointShortest);
}

QString csvField(const QString &text)
{
    // Only fields holding a comma, quote or line break are quoted, with inner quotes doubled; e.g.
    // a"b,c becomes "a""b,c".
    if (!text.contains(u',') && !text.contains(u'"') && !text.contains(u'\n') && !text.contains(u'\r'))
        return text;
    return u'"' + QString(text).replace(u'"', QStringLiteral("\"\"")) + u'"';
}

QByteArray asCsvRow(const BmsOverview &o, const BmsDetail &d, const QDateTime &time, const LinkFigures &link)
{
    // Numbers go through csvNumber and texts through csvField; counts are plain integers.
    QStringList fields{
        timeText(time),
        csvField(o.bmsSn()),
        csvField(o.packSn()),
        csvNumber(d.totalVoltage()),
        csvNumber(d.totalCurrent()),
        csvNumber(d.soc()),
        csvNumber(d.soh()),
        csvNumber(d.capacity()),
        QString::number(d.cycleCount()),
        QString::number(d.chargeCount()),
        csvNumber(d.totalCharged()),
        csvNumber(d.totalDischarged()),
        csvNumber(o.maxCellVoltage()),
        csvNumber(o.minCellVoltage()),
        csvNumber(o.maxVoltageDiff()),
        csvNumber(o.mosTemp()),
        csvNumber(o.maxCellTemp()),
        csvNumber(o.minCellTemp()),
        csvField(d.protLevel1()),
        csvField(d.protLevel2()),
        csvField(d.protLevel3()),
        csvField(d.sysStatusText()),
    };
    for (const QString &key : kStatusFlagKeys) {
        const SysStatusBit *bit = o.statusFlag(key);
        // A flag the overview lacks gives an empty cell, which keeps it apart from an inactive
        // flag's 0.
        fields << (bit ? QString::number(bit->active() ? 1 : 0) : QString());
    }
    fields << QString::number(d.tempCount());
    for (int i = 0; i < kTemperatureColumns; ++i)
        fields << (i < d.temperatures().size() ? csvNumber(d.temperatures()[i]) : QString());
    fields << QString::number(d.cellCount());
    for (int i = 0; i < kCellColumns; ++i)
        fields << (i < d.cellVoltages().size() ? csvNumber(d.cellVoltages()[i]) : QString());
    for (const LinkField &field : linkFields(link))
        fields << (field.number ? QString::number(*field.number) : field.text);
    return fields.join(u',').toUtf8() + '\n';
}

} // namespace

std::optional<StatusFormat> statusFormatFromFlags(bool json, bool csv)
{
    // Both flags together conflict; with neither flag, text is the default.
    if (json && csv)
        return std::nullopt;
    return json ? StatusFormat::Json : csv ? StatusFormat::Csv : StatusFormat::Text;
}

QByteArray statusCsvHeader()
{
    QStringList columns{
        QStringLiteral("time"),
        QStringLiteral("bmsSn"),
        QStringLiteral("packSn"),
        QStringLiteral("totalVoltage"),
        QStringLiteral("totalCurrent"),
        QStringLiteral("soc"),
        QStringLiteral("soh"),
        QStringLiteral("capacity"),
        QStringLiteral("cycleCount"),
        QStringLiteral("chargeCount"),
        QStringLiteral("totalCharged"),
        QStringLiteral("totalDischarged"),
        QStringLiteral("maxCellVoltage"),
        QStringLiteral("minCellVoltage"),
        QStringLiteral("maxVoltageDiff"),
        QStringLiteral("mosTemp"),
        QStringLiteral("maxCellTemp"),
        QStringLiteral("minCellTemp"),
        QStringLiteral("protLevel1"),
        QStringLiteral("protLevel2"),
        QStringLiteral("protLevel3"),
        QStringLiteral("sysStatusText"),
    };
    columns << kStatusFlagKeys;
    columns << QStringLiteral("tempCount");
    for (int i = 1; i <= kTemperatureColumns; ++i)
        columns << QStringLiteral("temp%1").arg(i);
    columns << QStringLiteral("cellCount");
    for (int i = 1; i <= kCellColumns; ++i)
        columns << QStringLiteral("cell%1").arg(i);
    // Default figures are used only for their key names; e.g. "rssiAgeMs" becomes "linkRssiAgeMs".
    for (const LinkField &field : linkFields(LinkFigures{}))
        columns << QStringLiteral("link") + field.key.front().toUpper() + field.key.mid(1);
    return columns.join(u',').toUtf8() + '\n';
}

QByteArray formatStatus(StatusFormat format, const BmsOverview &overview, const BmsDetail &detail,
                        const QDateTime &time, const LinkFigures &link)
{
    switch (format) {
    case StatusFormat::Json:
        // Members are written in a fixed order: time, overview, detail, link.
        return JsonValue(JsonObject{{"time", timeText(time)},
                                    {"overview", overviewToJson(overview)},
                                    {"detail", detailToJson(detail)},
                                    {"link", linkToJson(link)}})
                   .toCompactJson() +
               '\n';
    case StatusFormat::Csv:
        return asCsvRow(overview, detail, time, link);
    case StatusFormat::Text:
        // Text leaves the switch, so the function also returns for an enum value outside the three
        // cases.
        break;
    }
    return asText(overview, detail, time);
}
