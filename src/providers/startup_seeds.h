#pragma once

#include "core/ble/device_binding.h"

#include <QString>
#include <optional>

class KeyValueStore;

// What start-up restored from the settings store.
struct StartupSeeds
{
    std::optional<BoundDevice> boundDevice;
    std::optional<QString> locale;
};

// Restores the bound board and the saved language. A saved language is applied to S::current() at once,
// so records decoded before the first frame already use it.
StartupSeeds loadStartupSeeds(KeyValueStore &store);
