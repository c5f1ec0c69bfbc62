/*
 * Writes a JsonValue tree into one byte array by recursion. appendTo checks which variant
 * alternative is held and appends its text, descending into arrays and objects with commas between
 * items and no spaces. Strings are escaped on their UTF-8 bytes, and doubles use the shortest
 * round-trip form, with non-finite ones written as null.
 */
#include "json_value.h"

#include <QLocale>
#include <cmath>

namespace {

void appendString(QByteArray &out, const QString &text)
{
    static constexpr char kHex[] = "0123456789abcdef";
    out.append('"');
    for (const char c : text.toUtf8()) {
        switch (c) {
        case '"':
            out.append("\\\"");
            break;
        case '\\':
            out.append("\\\\");
            break;
        case '\b':
            out.append("\\b");
            break;
        case '\f':
            out.append("\\f");
            break;
        case '\n':
            out.append("\\n");
            break;
        case '\r':
            out.append("\\r");
            break;
        case '\t':
            out.append("\\t");
            break;
        default:
            if (static_cast<unsigned char>(c) < 0x20) {
                out.append("\\u00");
                out.append(kHex[c >> 4]);
                out.append(kHex[c & 0x0F]);
            } else {
                out.append(c);
            }
        }
    }
    out.append('"');
}

void appendDouble(QByteArray &out, double value)
{
    // JSON has no infinity or NaN; QJsonDocument writes null for them too.
    if (!std::isfinite(value)) {
        out.append("null");
        return;
    }
    // This is the shortest text that reads back to the same double; e.g. 0.1 prints as 0.1 and 2.0
    // as 2.
    out.append(QByteArray::number(value, 'g', QLocale::FloatingPointShortest));
}

} // namespace

QByteArray JsonValue::toCompactJson() const
{
    QByteArray out;
    appendTo(out);
    return out;
}

void JsonValue::appendTo(QByteArray &out) const
{
    // Exactly one alternative matches, and a default-constructed value holds nullptr, which prints
    // as null.
    if (std::holds_alternative<std::nullptr_t>(m_value)) {
        out.append("null");
    } else if (const bool *b = std::get_if<bool>(&m_value)) {
        out.append(*b ? "true" : "false");
    } else if (const qint64 *i = std::get_if<qint64>(&m_value)) {
        out.append(QByteArray::number(*i));
    } else if (const double *d = std::get_if<double>(&m_value)) {
        appendDouble(out, *d);
    } else if (const QString *s = std::get_if<QString>(&m_value)) {
        appendString(out, *s);
    } else if (const JsonArray *array = std::get_if<JsonArray>(&m_value)) {
        out.append('[');
        for (std::size_t n = 0; n < array->size(); ++n) {
            if (n > 0)
                out.append(',');
            (*array)[n].appendTo(out);
        }
        out.append(']');
    } else if (const JsonObject *object = std::get_if<JsonObject>(&m_value)) {
        out.append('{');
        for (std::size_t n = 0; n < object->size(); ++n) {
            if (n > 0)
                out.append(',');
            // Keys are escaped like any string. Duplicate keys are written as given, in insertion
            // order.
            appendString(out, (*object)[n].first);
            out.append(':');
            (*object)[n].second.appendTo(out);
        }
        out.append('}');
    }
}
