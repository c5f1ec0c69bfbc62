/*
 * Converts between hex text and bytes. parseHex skips one optional "0x" prefix, ignores blanks and
 * colons anywhere, and builds each byte from a high digit followed by a low one. It fails on the
 * first character that is not a hex digit, or when a digit is left over at the end. formatHex
 * writes bytes back as upper-case pairs separated by single blanks.
 */
#include "hex_text.h"

namespace {

bool isSeparator(QChar c)
{
    return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n' || c == u':';
}

int hexDigitValue(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9')
        return u - u'0';
    if (u >= u'a' && u <= u'f')
        return u - u'a' + 10;
    if (u >= u'A' && u <= u'F')
        return u - u'A' + 10;
    return -1;
}

qsizetype startAfterPrefix(const QString &text)
{
    qsizetype i = 0;
    // Blanks before the prefix are skipped, but a colon is not, so ":0x10" keeps its 'x' and fails
    // as an invalid digit.
    while (i < text.size() && isSeparator(text[i]) && text[i] != u':')
        ++i;
    // "0X" matches as well. Without a prefix, scanning starts at 0, and the main loop skips the
    // leading blanks itself.
    if (text.mid(i, 2).compare(QLatin1String("0x"), Qt::CaseInsensitive) == 0)
        return i + 2;
    return 0;
}

} // namespace

Parsed<QByteArray> parseHex(const QString &text)
{
    QByteArray bytes;
    bytes.reserve(text.size() / 2);
    // A value of -1 means no high digit is waiting for its partner.
    int pendingHighNibble = -1;
    qsizetype digitCount = 0;
    for (qsizetype i = startAfterPrefix(text); i < text.size(); ++i) {
        const QChar c = text[i];
        // Separators do not reset a pending digit, so "F E" still gives the one byte 0xFE.
        if (isSeparator(c))
            continue;
        const int nibble = hexDigitValue(c);
        // Only one prefix is allowed, in front of the whole text, so "FE 0x03" fails on 'x'.
        if (nibble < 0)
            return ParseError{QStringLiteral("invalid hex: '%1' is not a hex digit").arg(c)};
        ++digitCount;
        if (pendingHighNibble < 0) {
            pendingHighNibble = nibble;
        } else {
            // 'F' and 'E' give 15 << 4 | 14, which is 0xFE.
            bytes.append(static_cast<char>(pendingHighNibble << 4 | nibble));
            pendingHighNibble = -1;
        }
    }
    if (pendingHighNibble >= 0) {
        // "FE0" reports 3 digits. Separators and the prefix are not counted.
        return ParseError{QStringLiteral("invalid hex: odd number of hex digits (%1); every byte takes two")
                              .arg(digitCount)};
    }
    return bytes;
}

Parsed<QByteArray> parseHexArguments(const QStringList &arguments)
{
    // Because the arguments are joined with a blank, a byte split across arguments, as in "F" "E",
    // still reads as 0xFE.
    return parseHex(arguments.join(u' '));
}

QString formatHex(QByteArrayView bytes)
{
    // The bytes {0xFE, 0x03} give "FE 03". An empty view gives an empty string, and the reserve of
    // three characters per byte covers each pair and its blank.
    static constexpr char kDigits[] = "0123456789ABCDEF";
    QString text;
    text.reserve(bytes.size() * 3);
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const auto b = static_cast<std::uint8_t>(bytes[i]);
        if (i > 0)
            text.append(u' ');
        text.append(QLatin1Char(kDigits[b >> 4]));
        text.append(QLatin1Char(kDigits[b & 0x0F]));
    }
    return text;
}
