#pragma once

#include "key_value_store.h"

#include <QHash>

// Store that lives in memory only: for tests, the simulated run and a settings file that cannot be read.
class MemoryKeyValueStore : public KeyValueStore
{
public:
    std::optional<QString> value(const QString &key) const override;
    void setValue(const QString &key, const QString &value) override;
    void remove(const QString &key) override;

private:
    QHash<QString, QString> m_values;
};
