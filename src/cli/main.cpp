#include "cli/cli_dispatch.h"
#include "cli/offline_commands.h"
#include "core/l10n/locale_storage.h"
#include "platform/settings_key_value_store.h"

#include <QCoreApplication>
#include <cstdio>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QStringList arguments = QCoreApplication::arguments();
    arguments.removeFirst();

    CliContext context;
    // Opened only by commands that print texts, so a damaged settings file bothers no other command.
    context.savedLanguage = [] {
        const SettingsKeyValueStore store;
        return loadLocale(store);
    };

    const CliResult result = runCli(arguments, context, offlineCommands());
    std::fwrite(result.out.constData(), 1, static_cast<std::size_t>(result.out.size()), stdout);
    std::fwrite(result.err.constData(), 1, static_cast<std::size_t>(result.err.size()), stderr);
    return result.exitCode;
}
