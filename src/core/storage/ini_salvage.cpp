#include "ini_salvage.h"

#include <QStringDecoder>
#include <QStringList>
#include <QVariant>
#include <optional>

namespace {

bool isHexDigit(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    return (c | 0x20) - 'a' + 10;
}

// Invalid sequences become U+FFFD, as in QSettings (an escape can split a character's bytes). A byte
// order mark is one of the text's characters; QString::fromUtf8 would drop one at the start.
QString decodeText(QByteArrayView bytes, bool *valid = nullptr)
{
    QStringDecoder decoder(QStringDecoder::Utf8,
                           QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    QString text = decoder(bytes);
    if (valid)
        *valid = !decoder.hasError();
    return text;
}

bool isValidUtf8(QByteArrayView bytes)
{
    bool valid = false;
    decodeText(bytes, &valid);
    return valid;
}

// Bytes no line written by QSettings holds: control characters other than the tab (it escapes them in
// values and percent-encodes them in keys).
bool hasControlBytes(QByteArrayView line)
{
    for (const char c : line) {
        if (static_cast<unsigned char>(c) < 0x20 && c != '\t')
            return true;
    }
    return false;
}

// Percent escapes (%XX, %UXXXX) and '\' for '/', as QSettings reads INI keys; anything else literal.
QString unescapeKey(QByteArrayView key)
{
    QString result;
    qsizetype i = 0;
    while (i < key.size()) {
        const char c = key[i];
        if (c == '\\') {
            result += u'/';
            ++i;
        } else if (c == '%' && i + 5 < key.size() && key[i + 1] == 'U' && isHexDigit(key[i + 2]) &&
                   isHexDigit(key[i + 3]) && isHexDigit(key[i + 4]) && isHexDigit(key[i + 5])) {
            int code = 0;
            for (int k = 2; k <= 5; ++k)
                code = code * 16 + hexValue(key[i + k]);
            result += QChar(char16_t(code));
            i += 6;
        } else if (c == '%' && i + 2 < key.size() && isHexDigit(key[i + 1]) && isHexDigit(key[i + 2])) {
            result += QChar(char16_t(hexValue(key[i + 1]) * 16 + hexValue(key[i + 2])));
            i += 3;
        } else {
            qsizetype j = i + 1;
            while (j < key.size() && key[j] != '\\' && key[j] != '%')
                ++j;
            result += decodeText(key.sliced(i, j - i));
            i = j;
        }
    }
    return result;
}

void chopTrailingBlanks(QString &text, qsizetype limit)
{
    while (text.size() > limit && (text.back() == u' ' || text.back() == u'\t'))
        text.chop(1);
}

// A value's text as QSettings reads it: blanks around it dropped unless quoted, quotes removed, C-style
// escapes resolved, and unquoted commas splitting it into a list.
struct ParsedValue
{
    QStringList parts;
    bool isList = false;
};

ParsedValue unescapeValue(QByteArrayView value)
{
    static constexpr char kEscapes[][2] = {{'a', '\a'}, {'b', '\b'},  {'f', '\f'}, {'n', '\n'},
                                           {'r', '\r'}, {'t', '\t'},  {'v', '\v'}, {'"', '"'},
                                           {'?', '?'},  {'\'', '\''}, {'\\', '\\'}};
    ParsedValue parsed;
    QString current;
    bool inQuotes = false;
    bool quoted = false;
    qsizetype i = 0;
    qsizetype chopLimit = 0;

    const auto skipBlanks = [&] {
        while (i < value.size() && (value[i] == ' ' || value[i] == '\t'))
            ++i;
    };
    skipBlanks();
    while (i < value.size()) {
        const char c = value[i];
        if (c == '\\') {
            ++i;
            if (i >= value.size())
                break;
            const char code = value[i++];
            bool known = false;
            for (const auto &escape : kEscapes) {
                if (code == escape[0]) {
                    current += QLatin1Char(escape[1]);
                    known = true;
                    break;
                }
            }
            if (!known && code == 'x') {
                char16_t number = 0;
                bool any = false;
                while (i < value.size() && isHexDigit(value[i])) {
                    number = char16_t(number * 16 + hexValue(value[i++]));
                    any = true;
                }
                if (any)
                    current += QChar(number);
            } else if (!known && code >= '0' && code <= '7') {
                char16_t number = char16_t(code - '0');
                while (i < value.size() && value[i] >= '0' && value[i] <= '7')
                    number = char16_t(number * 8 + (value[i++] - '0'));
                current += QChar(number);
            }
            // Any other escaped character is dropped, as QSettings drops it.
            chopLimit = current.size();
        } else if (c == '"') {
            ++i;
            quoted = true;
            inQuotes = !inQuotes;
            if (!inQuotes) {
                skipBlanks();
                chopLimit = current.size();
            }
        } else if (c == ',' && !inQuotes) {
            if (!quoted)
                chopTrailingBlanks(current, chopLimit);
            parsed.isList = true;
            parsed.parts.append(current);
            current.clear();
            quoted = false;
            ++i;
            skipBlanks();
            chopLimit = 0;
        } else {
            qsizetype j = i + 1;
            while (j < value.size() && value[j] != '\\' && value[j] != '"' && value[j] != ',')
                ++j;
            current += decodeText(value.sliced(i, j - i));
            i = j;
        }
    }
    if (!quoted)
        chopTrailingBlanks(current, chopLimit);
    parsed.parts.append(current);
    return parsed;
}

// The text QSettings gives for a single value, or nullopt when it reads as no text at all.
std::optional<QString> textOf(const QString &value)
{
    if (!value.startsWith(u'@'))
        return value;
    if (value.startsWith(QLatin1String("@@")))
        return value.mid(1);
    const auto inner = [&](QLatin1String prefix) -> std::optional<QString> {
        if (value.startsWith(prefix) && value.endsWith(u')'))
            return value.mid(prefix.size(), value.size() - prefix.size() - 1);
        return std::nullopt;
    };
    if (const auto text = inner(QLatin1String("@String(")))
        return text;
    if (const auto bytes = inner(QLatin1String("@ByteArray(")))
        return QString::fromUtf8(bytes->toLatin1()); // the characters are the array's bytes
    // @Variant, @Invalid, @Rect, @Size, @Point and their like carry no text; a plain "@word" does.
    static const char *const kTyped[] = {"@Variant(", "@Invalid()", "@Rect(",
                                         "@Size(",    "@Point(",    "@DateTime("};
    for (const char *prefix : kTyped) {
        if (value.startsWith(QLatin1String(prefix)))
            return std::nullopt;
    }
    return value;
}

// One line's key and value, split at the first '=' outside quotes; nullopt when QSettings could not
// have written the line this way (so it is damaged). An unquoted ';' starts a comment.
struct Entry
{
    QByteArrayView key;
    QByteArrayView value;
};

std::optional<Entry> splitEntry(QByteArrayView line)
{
    qsizetype equals = -1;
    qsizetype end = line.size();
    bool inQuotes = false;
    for (qsizetype i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (c == '\\') {
            if (++i >= line.size())
                return std::nullopt; // would continue onto the next line
        } else if (c == '"') {
            inQuotes = !inQuotes;
        } else if (c == '=' && !inQuotes && equals < 0) {
            equals = i;
        } else if (c == ';' && !inQuotes) {
            end = i;
            break;
        }
    }
    if (inQuotes || equals <= 0 || equals >= end)
        return std::nullopt;
    const QByteArrayView key = line.first(equals).trimmed();
    if (key.isEmpty())
        return std::nullopt;
    return Entry{key, line.sliced(equals + 1, end - equals - 1)};
}

// The section prefix a clean header names: "" for [General] in any case, "General/" for [%General].
QString sectionPrefix(QByteArrayView header)
{
    const QByteArrayView name = header.sliced(1, header.indexOf(']') - 1).trimmed();
    if (name.compare("general", Qt::CaseInsensitive) == 0)
        return QString();
    if (name.compare("%general", Qt::CaseInsensitive) == 0)
        return QString::fromLatin1(name.sliced(1)) + u'/';
    return unescapeKey(name) + u'/';
}

// The key a damaged line still names: the clean text before its first '=', as QSettings would read it.
std::optional<QString> namedKey(QByteArrayView line, const QString &section)
{
    const qsizetype equals = line.indexOf('=');
    if (equals <= 0)
        return std::nullopt;
    const QByteArrayView key = line.first(equals).trimmed();
    if (key.isEmpty() || hasControlBytes(key) || !isValidUtf8(key) || key.contains('"') || key.contains(';'))
        return std::nullopt;
    const QString name = section + unescapeKey(key);
    if (name.count(u'/') == name.size())
        return std::nullopt;
    return name;
}

} // namespace

bool endsInCutLine(const QByteArray &file)
{
    if (file.isEmpty() || file.endsWith('\n') || file.endsWith('\r'))
        return false;
    QByteArrayView last(file);
    last = last.sliced(std::max(file.lastIndexOf('\n'), file.lastIndexOf('\r')) + 1).trimmed();
    if (last.isEmpty() || last.startsWith(';'))
        return false;
    if (last.startsWith('['))
        return !last.contains(']');
    return !splitEntry(last);
}

bool holdsForeignBytes(const QByteArray &file)
{
    for (const char c : file) {
        if (static_cast<unsigned char>(c) < 0x20 && c != '\t' && c != '\n' && c != '\r')
            return true;
    }
    return !isValidUtf8(file);
}

QMap<QString, QString> salvageIniSettings(const QByteArray &file)
{
    return salvageIni(file).settings;
}

IniSalvage salvageIni(const QByteArray &file)
{
    IniSalvage salvage;
    QMap<QString, QString> &settings = salvage.settings;
    const auto lose = [&salvage](QByteArrayView line, const QString &section) {
        if (const std::optional<QString> key = namedKey(line, section)) {
            if (!salvage.lostKeys.contains(*key))
                salvage.lostKeys << *key;
        } else {
            ++salvage.unnamedDamagedLines;
        }
    };
    QByteArrayView rest(file);
    if (rest.startsWith("\xEF\xBB\xBF"))
        rest = rest.sliced(3);
    QString section;
    while (!rest.isEmpty()) {
        qsizetype end = 0;
        while (end < rest.size() && rest[end] != '\n' && rest[end] != '\r')
            ++end;
        // Blanks after a closing quote are part of the value, so only the start is trimmed.
        QByteArrayView line = rest.first(end);
        while (!line.isEmpty() && (line.front() == ' ' || line.front() == '\t'))
            line = line.sliced(1);
        rest = rest.sliced(std::min(end + 1, rest.size()));

        if (line.trimmed().isEmpty() || line.startsWith(';'))
            continue;
        const bool clean = !hasControlBytes(line) && isValidUtf8(line);
        if (line.startsWith('[')) {
            section = clean && line.contains(']') ? sectionPrefix(line) : QString();
            continue;
        }
        if (!clean) {
            lose(line, section);
            continue;
        }
        const std::optional<Entry> entry = splitEntry(line);
        if (!entry) {
            lose(line, section);
            continue;
        }
        const ParsedValue value = unescapeValue(entry->value);
        std::optional<QString> text;
        if (value.isList) {
            bool typed = false;
            for (const QString &part : value.parts)
                typed = typed || part.startsWith(u'@');
            if (!typed)
                text = QVariant(value.parts).toString();
        } else {
            text = textOf(value.parts.first());
        }
        const QString key = section + unescapeKey(entry->key);
        if (key.count(u'/') == key.size())
            continue; // QSettings has no such key: slashes only separate groups
        if (text)
            settings.insert(key, *text);
        else
            settings.remove(key);
        salvage.lostKeys.removeOne(key);
    }
    return salvage;
}
