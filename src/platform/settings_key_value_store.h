#pragma once

#include "core/storage/key_value_store.h"

#include <QSettings>

// The user's settings file through QSettings (organisation and application "Ohmtrail").
// A file that cannot be read or parsed is reported on stderr and treated as empty, so a damaged file
// never stops the program; the next write replaces it with a clean one.
class SettingsKeyValueStore : public KeyValueStore
{
public:
    SettingsKeyValueStore();
    // An INI file at an explicit path, for tests and tools.
    explicit SettingsKeyValueStore(const QString &iniFilePath);

    std::optional<QString> value(const QString &key) const override;
    void setValue(const QString &key, const QString &value) override;
    void remove(const QString &key) override;

    QString fileName() const { return m_settings.fileName(); }

private:
    void discardIfUnreadable();
    void flush();

    QSettings m_settings;
    bool m_writeFailureReported = false;
};
