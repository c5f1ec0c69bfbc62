/*
 * Builds the CliResult that commands return for success or bad usage, and applies the language
 * choice through S::setLocale.
 */
#include "cli_command.h"

#include "core/l10n/strings.h"
#include "core/output/json_value.h"

CliResult printed(const QString &text)
{
    return CliResult{kExitSuccess, text.toUtf8() + '\n', {}};
}

CliResult printed(const JsonValue &json)
{
    return CliResult{kExitSuccess, json.toCompactJson() + '\n', {}};
}

// For example, command "bridge" and message "x" give "ohmtrail-cli bridge: x\nTry 'ohmtrail-cli
// bridge --help'.\n" with exit 2. An empty command leaves only the program name.
CliResult usageError(const QString &command, const QString &message)
{
    const QString program = QString::fromLatin1(kProgramName);
    const QString invocation = command.isEmpty() ? program : program + u' ' + command;
    const QString text = QStringLiteral("%1: %2\nTry '%1 --help'.\n").arg(invocation, message);
    return CliResult{kExitUsage, {}, text.toUtf8()};
}

Parsed<QString> applyLanguage(const CommandLine &line, const CliContext &context)
{
    QString language;
    if (const std::optional<QString> requested = line.option(QStringLiteral("lang"))) {
        if (*requested != QLatin1String("en") && *requested != QLatin1String("zh"))
            return ParseError{QStringLiteral("unknown language '%1': expected en or zh").arg(*requested)};
        language = *requested;
    } else {
        // An unset context function counts as no saved language or no preferred languages.
        language = startLanguage(context.savedLanguage ? context.savedLanguage() : std::nullopt,
                                 context.preferredLanguages ? context.preferredLanguages() : QStringList());
    }
    S::setLocale(language);
    return language;
}
