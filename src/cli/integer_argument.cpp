/*
 * Parses integer arguments. parseInteger reads an optional '-', an optional case-insensitive "0x"
 * prefix and then digits of the chosen base, capping large magnitudes instead of wrapping.
 * parseIntegerInRange prefixes its error with the argument's name and checks the bounds. The
 * register-value and parameter-index readers narrow that checked value to their own types.
 */
#include "integer_argument.h"

#include "core/models/bms_parameters.h"

#include <limits>

namespace {

// Big enough to be out of every range used here, small enough never to overflow while digits are added.
constexpr qint64 kSaturated = qint64(1) << 56;

// Gives the digit's value in `base`, or -1. Hex letters are read for every base but fail `value <
// base` unless the base is 16, so "1a" is rejected in decimal.
int digitValue(QChar c, int base)
{
    const char16_t u = c.unicode();
    int value = -1;
    if (u >= u'0' && u <= u'9')
        value = u - u'0';
    else if (u >= u'a' && u <= u'f')
        value = u - u'a' + 10;
    else if (u >= u'A' && u <= u'F')
        value = u - u'A' + 10;
    return value < base ? value : -1;
}

} // namespace

Parsed<qint64> parseInteger(const QString &argument)
{
    const QString text = argument.trimmed();
    const auto notAnInteger = [&argument] {
        return ParseError{QStringLiteral("'%1' is not an integer (decimal or 0x-hex)").arg(argument)};
    };
    qsizetype pos = 0;
    const bool negative = text.startsWith(u'-');
    if (negative)
        ++pos;
    int base = 10;
    // The prefix is looked for after the sign, so "-0x10" reads as -16.
    if (text.mid(pos, 2).compare(QLatin1String("0x"), Qt::CaseInsensitive) == 0) {
        base = 16;
        pos += 2;
    }
    // A lone "-", a bare "0x" or empty text has no digits left to read.
    if (pos >= text.size())
        return notAnInteger();

    qint64 value = 0;
    for (; pos < text.size(); ++pos) {
        const int digit = digitValue(text[pos], base);
        if (digit < 0)
            return notAnInteger();
        // Once the value reaches 2^56 it stays there. A value just below it times 16 plus 15 is
        // still under 2^61, so nothing overflows, and a 30-digit number fails any range check
        // instead of wrapping into range.
        value = value >= kSaturated ? kSaturated : value * base + digit;
    }
    return negative ? -value : value;
}

Parsed<qint64> parseIntegerInRange(const QString &text, qint64 min, qint64 max, const QString &what)
{
    const Parsed<qint64> parsed = parseInteger(text);
    if (!parsed.ok())
        return ParseError{QStringLiteral("%1: %2").arg(what, parsed.error())};
    if (parsed.value() < min || parsed.value() > max)
        return ParseError{
            // The message quotes the trimmed text as typed, e.g. "register 0x1FFFF is outside
            // 0..65535".
            QStringLiteral("%1 %2 is outside %3..%4").arg(what, text.trimmed()).arg(min).arg(max)};
    return parsed;
}

Parsed<std::uint16_t> parseRegisterValue(const QString &text, const QString &what)
{
    const Parsed<qint64> parsed =
        parseIntegerInRange(text, 0, std::numeric_limits<std::uint16_t>::max(), what);
    if (!parsed.ok())
        return ParseError{parsed.error()};
    return static_cast<std::uint16_t>(parsed.value());
}

Parsed<int> parseParamIndex(const QString &text)
{
    const Parsed<qint64> parsed =
        parseIntegerInRange(text, 0, BmsParameters::kCount - 1, QStringLiteral("index"));
    if (!parsed.ok())
        return ParseError{parsed.error()};
    return static_cast<int>(parsed.value());
}
