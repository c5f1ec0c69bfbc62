/*
 * Splits one command's arguments into positional arguments, value options, flags and a help
 * request. asksForHelp scans the whole list first and stops at a lone "--", so a help request wins
 * over any error that the main pass would report. parseCommandLine then walks the arguments once,
 * and it returns the first error it finds. option() reads the last value kept for a name, while
 * values() keeps every value in the order given.
 */
#include "command_line.h"

namespace {

const QString kEndOfOptions = QStringLiteral("--");

bool isHelp(const QString &argument)
{
    return argument == QLatin1String("--help") || argument == QLatin1String("-h");
}

bool asksForHelp(const QStringList &arguments)
{
    for (const QString &argument : arguments) {
        // Anything after a lone "--" is positional, so a "--help" there is not a help request.
        if (argument == kEndOfOptions)
            return false;
        if (isHelp(argument))
            return true;
    }
    return false;
}

} // namespace

std::optional<QString> CommandLine::option(const QString &name) const
{
    const auto it = options.constFind(name);
    if (it == options.cend())
        return std::nullopt;
    return *it;
}

Parsed<CommandLine> parseCommandLine(const QStringList &arguments, const QStringList &valueOptions,
                                     const QStringList &flagOptions)
{
    CommandLine line;
    // Help is checked before any option is parsed, so "--bogus --help" gives help rather than
    // "unknown option --bogus".
    if (asksForHelp(arguments)) {
        line.help = true;
        return line;
    }
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString &argument = arguments[i];
        if (argument == kEndOfOptions) {
            line.positional += arguments.mid(i + 1);
            break;
        }
        // A single dash does not start an option, so "-5" or "-x" is kept as a positional
        // argument.
        if (!argument.startsWith(kEndOfOptions)) {
            line.positional.append(argument);
            continue;
        }
        const qsizetype equals = argument.indexOf(u'=');
        // For "--lang=en", equals is 6 and mid(2, 4) gives "lang". Without '=', the length is -1
        // and the whole rest is taken.
        const QString name = argument.mid(2, equals < 0 ? -1 : equals - 2);
        // Flags are looked up before value options, so "--json=1" is refused for carrying a value.
        if (flagOptions.contains(name)) {
            if (equals >= 0)
                return ParseError{QStringLiteral("option --%1 takes no value").arg(name)};
            line.flags.insert(name);
            continue;
        }
        if (!valueOptions.contains(name))
            return ParseError{QStringLiteral("unknown option --%1").arg(name)};
        QString value;
        // "--lang=" gives an empty value. Without '=', the next argument is taken whatever it is,
        // so in "--lang --json" the value is "--json".
        if (equals >= 0)
            value = argument.mid(equals + 1);
        else if (i + 1 < arguments.size())
            value = arguments[++i];
        else
            return ParseError{QStringLiteral("option --%1 needs a value").arg(name)};
        // insert overwrites, so options keeps the last value, while optionValues gathers them all.
        line.options.insert(name, value);
        line.optionValues[name].append(value);
    }
    return line;
}
