#pragma once

#include <QString>
#include <optional>

// Persistent store of short texts under keys. Reads of an absent key give nullopt; writes and removals
// are accepted at once (the implementation may flush later). Implementations never throw.
class KeyValueStore
{
public:
    virtual ~KeyValueStore() = default;

    virtual std::optional<QString> value(const QString &key) const = 0;
    virtual void setValue(const QString &key, const QString &value) = 0;
    virtual void remove(const QString &key) = 0;
};
