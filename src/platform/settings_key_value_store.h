#pragma once

#include "core/storage/key_value_store.h"

#include <QMap>
#include <QSettings>

// The user's settings file through QSettings (organisation and application "Ohmtrail").
// A file that cannot be accessed is reported on stderr and treated as empty. A file that QSettings
// cannot parse, or that holds bytes it never writes, is first copied aside (Ohmtrail.conf.damaged,
// .damaged-2, ...), then the settings on its readable lines are kept and written back as a clean file; when
// no copy can be made, the file stays untouched and the readable settings live in memory for this run.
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
    // Where the damaged file was copied when this store opened it; empty when it was not damaged.
    QString damagedCopy() const { return m_damagedCopy; }

private:
    void checkReadable();
    void recoverDamagedFile(bool read, const QByteArray &bytes);
    void flush();

    QSettings m_settings;
    QString m_damagedCopy;
    // Set when a damaged file could not be copied aside: it is never written, settings stay in memory.
    bool m_inMemoryOnly = false;
    QMap<QString, QString> m_inMemory;
    bool m_writeFailureReported = false;
};
