#include "settings_key_value_store.h"

#include <cstdio>

namespace {

const char *describe(QSettings::Status status)
{
    return status == QSettings::AccessError ? "it cannot be accessed" : "it is not a valid settings file";
}

} // namespace

SettingsKeyValueStore::SettingsKeyValueStore()
    : m_settings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Ohmtrail"),
                 QStringLiteral("Ohmtrail"))
{
    discardIfUnreadable();
}

SettingsKeyValueStore::SettingsKeyValueStore(const QString &iniFilePath)
    : m_settings(iniFilePath, QSettings::IniFormat)
{
    discardIfUnreadable();
}

void SettingsKeyValueStore::discardIfUnreadable()
{
    // QSettings parses on first access; read once so status() describes the file.
    m_settings.contains(QStringLiteral("app_locale"));
    const QSettings::Status status = m_settings.status();
    if (status == QSettings::NoError)
        return;
    std::fprintf(stderr,
                 "Ohmtrail: ignoring the settings file %s because %s; starting with no saved settings.\n",
                 qPrintable(m_settings.fileName()), describe(status));
    // Whatever was half-parsed is not trusted either.
    m_settings.clear();
}

std::optional<QString> SettingsKeyValueStore::value(const QString &key) const
{
    const QVariant v = m_settings.value(key);
    if (!v.isValid())
        return std::nullopt;
    return v.toString();
}

void SettingsKeyValueStore::setValue(const QString &key, const QString &value)
{
    m_settings.setValue(key, value);
    flush();
}

void SettingsKeyValueStore::remove(const QString &key)
{
    m_settings.remove(key);
    flush();
}

void SettingsKeyValueStore::flush()
{
    m_settings.sync();
    if (m_settings.status() == QSettings::AccessError && !m_writeFailureReported) {
        m_writeFailureReported = true;
        std::fprintf(stderr, "Ohmtrail: could not save settings to %s; changes last only for this run.\n",
                     qPrintable(m_settings.fileName()));
    }
}
