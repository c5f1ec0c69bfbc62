#pragma once

#include <QString>
#include <optional>

class KeyValueStore;

// The board that is connected automatically at start.
struct BoundDevice
{
    QString name;
    QString id;

    bool operator==(const BoundDevice &) const = default;
};

// Keeps the bound board in the key-value store as two texts.
class DeviceBinding
{
public:
    explicit DeviceBinding(KeyValueStore &store) : m_store(store) {}

    // nullopt unless both entries exist (a half-written binding counts as none).
    std::optional<BoundDevice> load() const;
    void save(const QString &name, const QString &id);
    void clear();

private:
    KeyValueStore &m_store;
};
