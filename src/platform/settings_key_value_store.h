#pragma once

#include "core/storage/key_value_store.h"
#include "core/storage/settings_file_report.h"

#include <QMap>
#include <QSettings>
#include <memory>

// The user's settings file (~/.config/Ohmtrail/Ohmtrail.conf) through QSettings, in INI format.
// Only a regular file of at most kSettingsFileLimit is read, and it is read here first, so QSettings
// never meets a FIFO, a device or a huge file. One that cannot be read is reported on stderr and left as
// it is: the settings live in memory for this run. A file that QSettings cannot parse, or that holds
// bytes it never writes, is first copied aside (Ohmtrail.conf.damaged, .damaged-2, ...), then the
// settings on its readable lines are kept and written back as a clean file; when no copy can be made,
// the file stays untouched and the readable settings live in memory for this run. Either way, a file
// that may have held an administrator password it no longer gives marks the password lost
// (kAdminPasswordLostKey), so the factory default never comes back by accident.
class SettingsKeyValueStore : public KeyValueStore
{
public:
    SettingsKeyValueStore();
    // An INI file at an explicit path, for tests and tools.
    explicit SettingsKeyValueStore(const QString &iniFilePath);

    std::optional<QString> value(const QString &key) const override;
    void setValue(const QString &key, const QString &value) override;
    void remove(const QString &key) override;
    QString location() const override { return m_path; }
    bool changesSaved() const override { return m_settings && !m_writeFailed; }

    QString fileName() const { return m_path; }
    // Where the damaged file was copied when this store opened it; empty when it was not damaged.
    QString damagedCopy() const { return m_report.copy; }
    // What opening the file found.
    const SettingsFileReport &report() const { return m_report; }

private:
    void open();
    void keepInMemory(QMap<QString, QString> values);
    void recoverDamagedFile(const QByteArray &bytes);
    void flush();

    QString m_path;
    SettingsFileReport m_report;
    // Null while the settings live in memory only: the file is never written then.
    std::unique_ptr<QSettings> m_settings;
    QMap<QString, QString> m_inMemory;
    bool m_writeFailed = false;
    bool m_writeFailureReported = false;
};
