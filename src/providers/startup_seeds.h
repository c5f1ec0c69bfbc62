#pragma once

#include "core/ble/device_binding.h"

#include <QString>
#include <QStringList>
#include <optional>

class KeyValueStore;

// What start-up restored from the settings store.
struct StartupSeeds
{
    std::optional<BoundDevice> boundDevice;
    std::optional<QString> locale;
    bool keepHistory = true;
};

// Restores the bound board, the saved language and "Keep history". The start language (the saved one,
// else the system's, see startLanguage()) is applied to S::current() at once, so records decoded before
// the first frame already use it.
StartupSeeds loadStartupSeeds(KeyValueStore &store, const QStringList &systemLanguages = {});
