/*
 * Keeps the values in a hash for this run only; location and changesSaved keep the base defaults,
 * empty and false.
 */
#include "memory_key_value_store.h"

std::optional<QString> MemoryKeyValueStore::value(const QString &key) const
{
    const auto it = m_values.constFind(key);
    if (it == m_values.cend())
        return std::nullopt;
    return *it;
}

void MemoryKeyValueStore::setValue(const QString &key, const QString &value)
{
    m_values.insert(key, value);
}

void MemoryKeyValueStore::remove(const QString &key)
{
    m_values.remove(key);
}
