/*
 * Reads and writes the user's language code under one fixed key of a key-value store.
 */
#include "locale_storage.h"

#include "core/storage/key_value_store.h"

std::optional<QString> loadLocale(const KeyValueStore &store)
{
    return store.value(QString::fromLatin1(kLocaleKey));
}

void saveLocale(KeyValueStore &store, const QString &code)
{
    store.setValue(QString::fromLatin1(kLocaleKey), code);
}
