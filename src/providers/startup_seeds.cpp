/*
 * Reads the bound board, saved locale and history choice from the store, and sets the start
 * language before returning them.
 */
#include "startup_seeds.h"

#include "core/l10n/locale_storage.h"
#include "core/l10n/start_language.h"
#include "core/l10n/strings.h"
#include "core/storage/history_setting.h"

StartupSeeds loadStartupSeeds(KeyValueStore &store, const QStringList &systemLanguages)
{
    StartupSeeds seeds;
    seeds.boundDevice = DeviceBinding(store).load();
    seeds.locale = loadLocale(store);
    seeds.keepHistory = loadKeepHistory(store);
    S::setLocale(startLanguage(seeds.locale, systemLanguages));
    return seeds;
}
