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

    // The file the values live in between runs, for messages; empty for a store that has none.
    virtual QString location() const { return {}; }
    // Whether every change so far reached that file: false for a store that lives in memory (also one
    // whose file could not be read, which is never written) and after a write that failed. Such changes
    // last for this run only.
    virtual bool changesSaved() const { return false; }
};
