#pragma once

#include <QString>
#include <optional>

class KeyValueStore;

inline constexpr const char *kLocaleKey = "app_locale";

// The saved language code, as stored (not validated); nullopt when the user never picked one.
std::optional<QString> loadLocale(const KeyValueStore &store);
void saveLocale(KeyValueStore &store, const QString &code);
