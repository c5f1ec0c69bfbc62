#include "settings_key_value_store.h"

#include "core/storage/ini_salvage.h"

#include <QFile>
#include <cstdio>

namespace {

// Beside the file, never over an earlier copy: NAME.damaged, then NAME.damaged-2, -3, ...
QString copyAside(const QString &path)
{
    for (int n = 1; n < 1000; ++n) {
        const QString target =
            path + (n == 1 ? QStringLiteral(".damaged") : QStringLiteral(".damaged-%1").arg(n));
        if (QFile::exists(target))
            continue;
        if (QFile::copy(path, target))
            return target;
        if (!QFile::exists(target))
            return QString(); // not for want of a free name
    }
    return QString();
}

} // namespace

SettingsKeyValueStore::SettingsKeyValueStore()
    : m_settings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Ohmtrail"),
                 QStringLiteral("Ohmtrail"))
{
    checkReadable();
}

SettingsKeyValueStore::SettingsKeyValueStore(const QString &iniFilePath)
    : m_settings(iniFilePath, QSettings::IniFormat)
{
    checkReadable();
}

void SettingsKeyValueStore::checkReadable()
{
    // QSettings parses on first access; read once so status() describes the file.
    m_settings.contains(QStringLiteral("app_locale"));
    const QSettings::Status status = m_settings.status();
    if (status == QSettings::AccessError) {
        std::fprintf(
            stderr,
            "Ohmtrail: ignoring the settings file %s because it cannot be accessed; starting with no "
            "saved settings.\n",
            qPrintable(m_settings.fileName()));
        // Whatever was half-read is not trusted either.
        m_settings.clear();
        return;
    }
    QFile file(m_settings.fileName());
    if (!file.exists())
        return;
    const bool read = file.open(QIODevice::ReadOnly);
    const QByteArray bytes = read ? file.readAll() : QByteArray();
    if (status == QSettings::FormatError || (read && holdsForeignBytes(bytes)))
        recoverDamagedFile(read, bytes);
}

void SettingsKeyValueStore::recoverDamagedFile(bool read, const QByteArray &bytes)
{
    const QString path = m_settings.fileName();
    const QMap<QString, QString> readable = salvageIniSettings(bytes);

    // The copy exists before anything is written over the original.
    m_damagedCopy = read ? copyAside(path) : QString();
    if (m_damagedCopy.isEmpty()) {
        std::fprintf(stderr,
                     "Ohmtrail: the settings file %s is damaged and could not be copied aside; it is left "
                     "untouched, the settings on its readable lines (%lld) are used, and changes last only "
                     "for this run.\n",
                     qPrintable(path), static_cast<long long>(readable.size()));
        m_inMemoryOnly = true;
        m_inMemory = readable;
        return;
    }
    std::fprintf(stderr,
                 "Ohmtrail: the settings file %s was damaged; it was copied to %s, and the settings on its "
                 "readable lines (%lld) were kept.\n",
                 qPrintable(path), qPrintable(m_damagedCopy), static_cast<long long>(readable.size()));
    // Emptied first, so the damaged bytes go even when nothing readable is left to write back.
    QFile::resize(path, 0);
    m_settings.clear();
    for (auto it = readable.cbegin(); it != readable.cend(); ++it)
        m_settings.setValue(it.key(), it.value());
    flush();
}

std::optional<QString> SettingsKeyValueStore::value(const QString &key) const
{
    if (m_inMemoryOnly) {
        const auto it = m_inMemory.constFind(key);
        return it == m_inMemory.cend() ? std::nullopt : std::optional<QString>(*it);
    }
    const QVariant v = m_settings.value(key);
    if (!v.isValid())
        return std::nullopt;
    return v.toString();
}

void SettingsKeyValueStore::setValue(const QString &key, const QString &value)
{
    if (m_inMemoryOnly) {
        m_inMemory.insert(key, value);
        return;
    }
    m_settings.setValue(key, value);
    flush();
}

void SettingsKeyValueStore::remove(const QString &key)
{
    if (m_inMemoryOnly) {
        m_inMemory.remove(key);
        return;
    }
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
