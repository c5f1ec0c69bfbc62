/*
 * Keeps the keep-history flag as "1" or "0"; a missing value or any value other than "0" reads as
 * on.
 */
#include "history_setting.h"

#include "key_value_store.h"

bool loadKeepHistory(const KeyValueStore &store)
{
    return store.value(QString::fromLatin1(kKeepHistoryKey)) != QLatin1String("0");
}

void saveKeepHistory(KeyValueStore &store, bool keep)
{
    store.setValue(QString::fromLatin1(kKeepHistoryKey), keep ? QStringLiteral("1") : QStringLiteral("0"));
}
