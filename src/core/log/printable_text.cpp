/*
 * Escapes text for logs and terminals one code point at a time. printableText decodes UTF-16 into
 * code points. printableBytes decodes UTF-8 itself so that each bad byte can be shown as \xNN.
 * Both pass every code point through appendCodePoint, which escapes control characters and
 * backslashes and copies the rest.
 */
#include "printable_text.h"

#include <QList>

namespace {

bool isControl(char32_t c)
{
    return c < 0x20 || (c >= 0x7f && c < 0xa0) || c == 0x2028 || c == 0x2029;
}

void appendEscaped(QString &out, char32_t c)
{
    switch (c) {
    case '\n':
        out += QLatin1String("\\n");
        return;
    case '\r':
        out += QLatin1String("\\r");
        return;
    case '\t':
        out += QLatin1String("\\t");
        return;
    case 0x1b:
        out += QLatin1String("\\e");
        return;
    case '\\':
        out += QLatin1String("\\\\");
        return;
    default:
        break;
    }
    if (c <= 0xff)
        out += QStringLiteral("\\x%1").arg(uint(c), 2, 16, QLatin1Char('0'));
    else
        out += QStringLiteral("\\u%1").arg(uint(c), 4, 16, QLatin1Char('0'));
}

void appendCodePoint(QString &out, char32_t c)
{
    if (isControl(c) || c == '\\')
        appendEscaped(out, c);
    else
        out += QString::fromUcs4(&c, 1);
}

// Length of the valid UTF-8 sequence at the start of bytes (its code point in c), or 0.
int utf8Sequence(QByteArrayView bytes, char32_t &c)
{
    const auto byte = [&](qsizetype i) { return uchar(bytes[i]); };
    const uchar lead = byte(0);
    int length = 0;
    char32_t min = 0;
    if (lead < 0x80) {
        c = lead;
        return 1;
    } else if ((lead & 0xe0) == 0xc0) {
        length = 2, c = lead & 0x1f, min = 0x80;
    } else if ((lead & 0xf0) == 0xe0) {
        length = 3, c = lead & 0x0f, min = 0x800;
    } else if ((lead & 0xf8) == 0xf0) {
        length = 4, c = lead & 0x07, min = 0x10000;
    } else {
        return 0;
    }
    // A lead byte that promises more bytes than remain counts as invalid, so a truncated sequence
    // at the end is escaped byte by byte.
    if (bytes.size() < length)
        return 0;
    for (int i = 1; i < length; ++i) {
        if ((byte(i) & 0xc0) != 0x80)
            return 0;
        c = (c << 6) | (byte(i) & 0x3f);
    }
    // Rejects overlong forms (C0 80 decodes to 0, below min 0x80), values past U+10FFFF, and
    // surrogate halves.
    if (c < min || c > 0x10ffff || (c >= 0xd800 && c <= 0xdfff))
        return 0;
    return length;
}

} // namespace

QString printableText(QStringView text)
{
    QString out;
    out.reserve(text.size());
    for (const uint c : text.toUcs4())
        appendCodePoint(out, c);
    return out;
}

QString printableBytes(QByteArrayView bytes)
{
    QString out;
    out.reserve(bytes.size());
    while (!bytes.isEmpty()) {
        char32_t c = 0;
        const int length = utf8Sequence(bytes, c);
        if (length == 0) {
            out += QStringLiteral("\\x%1").arg(uint(uchar(bytes[0])), 2, 16, QLatin1Char('0'));
            bytes = bytes.sliced(1);
            continue;
        }
        appendCodePoint(out, c);
        bytes = bytes.sliced(length);
    }
    return out;
}
