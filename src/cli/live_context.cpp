/*
 * Helpers shared by the live commands: raising the interruption, reporting usage errors and run
 * failures on stderr along with their exit statuses, and reading --lang and --device. When an
 * option is wrong, the reader reports the usage error itself and returns nullopt, so the caller
 * only has to exit.
 */
#include "live_context.h"

#include "cli/cli_command.h"
#include "core/l10n/locale_storage.h"

void Interruption::request()
{
    // The flag is set before the signal goes out, so handlers of `requested` already see
    // isRequested() as true.
    m_requested = true;
    emit requested();
}

int liveUsageError(const LiveContext &context, const QString &command, const QString &message)
{
    const CliResult result = usageError(command, message);
    context.output.err(result.err);
    return result.exitCode;
}

int liveFailure(const LiveContext &context, const QString &command, const QString &message)
{
    context.warn(QStringLiteral("%1 %2: %3\n").arg(QString::fromLatin1(kProgramName), command, message));
    return kExitFailure;
}

std::optional<QString> applyLiveLanguage(const CommandLine &line, const LiveContext &context,
                                         const QString &command)
{
    CliContext languageSource;
    KeyValueStore &store = context.store;
    // Captured by reference; applyLanguage calls these only while this function runs.
    languageSource.savedLanguage = [&store] { return loadLocale(store); };
    languageSource.preferredLanguages = [&context] { return systemLanguages(context.environment); };
    const Parsed<QString> language = applyLanguage(line, languageSource);
    if (!language.ok()) {
        liveUsageError(context, command, language.error());
        return std::nullopt;
    }
    return language.value();
}

std::optional<QString> requireDevice(const CommandLine &line, const LiveContext &context,
                                     const QString &command)
{
    const std::optional<QString> device = line.option(QStringLiteral("device"));
    if (!device || device->trimmed().isEmpty()) {
        liveUsageError(context, command, QStringLiteral("missing --device ID"));
        return std::nullopt;
    }
    // Trimmed and upper-cased, so " aa:bb " becomes "AA:BB".
    return device->trimmed().toUpper();
}
