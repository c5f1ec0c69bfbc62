#include "settings_key_value_store.h"

#include "core/log/printable_text.h"
#include "core/storage/admin_password.h"
#include "core/storage/bounded_file.h"
#include "core/storage/ini_salvage.h"

#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <cstdio>
#include <utility>

namespace {

// Beside the file, never over an earlier copy: NAME.damaged, then NAME.damaged-2, -3, ... The bytes are
// the ones already read, so the file is not opened again.
QString copyAside(const QString &path, const QByteArray &bytes)
{
    for (int n = 1; n < 1000; ++n) {
        const QString target =
            path + (n == 1 ? QStringLiteral(".damaged") : QStringLiteral(".damaged-%1").arg(n));
        QFile copy(target);
        if (copy.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
            if (copy.write(bytes) == bytes.size() && copy.flush())
                return target;
            copy.remove();
            return QString();
        }
        if (!QFileInfo::exists(target))
            return QString(); // not for want of a free name
    }
    return QString();
}

void tell(const QString &notice)
{
    if (!notice.isEmpty())
        std::fprintf(stderr, "%s\n", notice.toLocal8Bit().constData());
}

} // namespace

SettingsKeyValueStore::SettingsKeyValueStore()
    // Where QSettings puts the user's file for organisation and application "Ohmtrail"; named
    // explicitly so that it is the only file read (no fallbacks in other folders).
    : m_path(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
             QStringLiteral("/Ohmtrail/Ohmtrail.conf"))
{
    open();
}

SettingsKeyValueStore::SettingsKeyValueStore(const QString &iniFilePath) : m_path(iniFilePath)
{
    open();
}

void SettingsKeyValueStore::open()
{
    m_report.path = m_path;
    const BoundedFileRead read = readBoundedFile(m_path, kSettingsFileLimit);
    if (!read.ok() && read.problem != BoundedFileRead::Problem::Missing) {
        m_report.kind = SettingsFileReport::Kind::Unreadable;
        m_report.readProblem = read.problem;
        m_report.detail = read.detail;
        // It may hold a password; none can be read.
        m_report.passwordLost = true;
        keepInMemory({{QString::fromLatin1(kAdminPasswordLostKey), QStringLiteral("true")}});
        tell(settingsFileNotice(m_report));
        return;
    }
    // Only now that the file is known to be one that can be read. QSettings parses it on first access;
    // read once so that status() describes it.
    m_settings = std::make_unique<QSettings>(m_path, QSettings::IniFormat);
    m_settings->contains(QString::fromLatin1(kAdminPasswordKey));
    if (read.ok() && (m_settings->status() != QSettings::NoError || holdsForeignBytes(read.bytes) ||
                      endsInCutLine(read.bytes)))
        recoverDamagedFile(read.bytes);
}

void SettingsKeyValueStore::keepInMemory(QMap<QString, QString> values)
{
    m_settings.reset();
    m_inMemory = std::move(values);
}

void SettingsKeyValueStore::recoverDamagedFile(const QByteArray &bytes)
{
    IniSalvage salvage = salvageIni(bytes);
    m_report.kind = SettingsFileReport::Kind::Damaged;
    m_report.keptCount = int(salvage.settings.size());
    m_report.lostKeys = salvage.lostKeys;
    m_report.unnamedLostLines = salvage.unnamedDamagedLines;
    m_report.passwordLost = adminPasswordLostIn(salvage);
    if (m_report.passwordLost)
        salvage.settings.insert(QString::fromLatin1(kAdminPasswordLostKey), QStringLiteral("true"));

    // The copy exists before anything is written over the original.
    m_report.copy = copyAside(m_path, bytes);
    tell(settingsFileNotice(m_report));
    if (m_report.copy.isEmpty()) {
        keepInMemory(salvage.settings);
        return;
    }
    // Emptied first, so the damaged bytes go even when nothing readable is left to write back.
    QFile::resize(m_path, 0);
    m_settings->clear();
    for (auto it = salvage.settings.cbegin(); it != salvage.settings.cend(); ++it)
        m_settings->setValue(it.key(), it.value());
    flush();
}

std::optional<QString> SettingsKeyValueStore::value(const QString &key) const
{
    if (!m_settings) {
        const auto it = m_inMemory.constFind(key);
        return it == m_inMemory.cend() ? std::nullopt : std::optional<QString>(*it);
    }
    const QVariant v = m_settings->value(key);
    if (!v.isValid())
        return std::nullopt;
    return v.toString();
}

void SettingsKeyValueStore::setValue(const QString &key, const QString &value)
{
    if (!m_settings) {
        m_inMemory.insert(key, value);
        return;
    }
    m_settings->setValue(key, value);
    flush();
}

void SettingsKeyValueStore::remove(const QString &key)
{
    if (!m_settings) {
        m_inMemory.remove(key);
        return;
    }
    m_settings->remove(key);
    flush();
}

void SettingsKeyValueStore::flush()
{
    // QSettings reads the file again before it writes when it changed meanwhile; something put in its
    // place since it was opened is left alone.
    const bool replaced = isNonRegularFile(m_path) || QFileInfo(m_path).size() > kSettingsFileLimit;
    if (!replaced)
        m_settings->sync();
    m_writeFailed = replaced || m_settings->status() == QSettings::AccessError;
    if (m_writeFailed && !std::exchange(m_writeFailureReported, true))
        tell(
            QStringLiteral("Ohmtrail: could not save settings to %1%2; changes last only for this run.")
                .arg(printableText(m_path),
                     replaced ? QStringLiteral(" (it is no longer a regular file of settings)") : QString()));
}
