// The settings file as start-up reads it. Two kinds of input:
// - an INI file as it might be found on disk (damaged, edited by hand, from another version): the bound
//   board and the language are loaded from it, the language is applied, and what was loaded is saved
//   and read back;
// - a NUL byte, then name, id and language separated by NUL bytes: arbitrary texts are saved the way the
//   scan sheet and the language choice save them, and the next start must read back exactly those, also
//   after a damaged line lands before, between or after the saved lines, and a saved administrator
//   password never gives way to the factory default.
// A damaged file is copied aside unchanged; the copies are removed again after each input.
#include "core/ble/device_binding.h"
#include "core/l10n/locale_storage.h"
#include "core/l10n/strings.h"
#include "core/storage/admin_password.h"
#include "fuzz_check.h"
#include "platform/settings_key_value_store.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstdint>

namespace {

// One file, rewritten for every input. QSettings keeps parsed files in a process-wide cache and
// trusts an entry while the file's size and time stamp are unchanged, so every write gets a time stamp
// of its own (a new name each time would grow that cache, which the leak check then scans on every
// run).
QString settingsPath()
{
    // In memory when the machine offers it: QSettings syncs every write to disk.
    static QTemporaryDir dir(QDir(QStringLiteral("/dev/shm")).exists()
                                 ? QStringLiteral("/dev/shm/ohmtrail-fuzz-XXXXXX")
                                 : QDir::tempPath() + QStringLiteral("/ohmtrail-fuzz-XXXXXX"));
    return dir.filePath(QStringLiteral("settings.ini"));
}

void stampAnew(QFile &file)
{
    static qint64 stamp = 0;
    FUZZ_CHECK(
        file.setFileTime(QDateTime::fromSecsSinceEpoch(++stamp, Qt::UTC), QFileDevice::FileModificationTime));
}

QString writeFile(const QByteArray &bytes)
{
    const QString path = settingsPath();
    QFile file(path);
    FUZZ_CHECK(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
    file.flush();
    stampAnew(file);
    return path;
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    FUZZ_CHECK(file.open(QIODevice::ReadOnly));
    return file.readAll();
}

// The store copied the damaged file aside, byte for byte; the copy goes so the next input starts afresh.
void checkAndRemoveCopy(const SettingsKeyValueStore &store, const QByteArray &damaged)
{
    const QString copy = store.damagedCopy();
    if (copy.isEmpty())
        return;
    FUZZ_CHECK(copy == store.fileName() + QStringLiteral(".damaged"), copy);
    FUZZ_CHECK(readFile(copy) == damaged);
    FUZZ_CHECK(QFile::remove(copy));
}

// No file at all, as on a first start.
QString emptyPath()
{
    const QString path = settingsPath();
    QFile::remove(path);
    return path;
}

void checkLanguage(const std::optional<QString> &saved)
{
    const QString code = saved.value_or(QString());
    const S &chosen = S::of(code);
    FUZZ_CHECK(&chosen == (code == QLatin1String("en") ? &S::en() : &S::zh()), code);
    S::setLocale(code);
    FUZZ_CHECK(&S::current() == &chosen);
    FUZZ_CHECK(S::current().paramNames.size() == 77);
}

void checkSavedTexts(const uint8_t *data, size_t size)
{
    const QStringList texts = fuzzText(data, size).split(QChar(0));
    const BoundDevice bound{texts.value(0), texts.value(1)};
    const QString language = texts.value(2);
    const QString path = emptyPath();
    {
        SettingsKeyValueStore store(path);
        DeviceBinding(store).save(bound.name, bound.id);
        saveLocale(store, language);
        storeAdminPassword(store, QStringLiteral("1234"));
    }
    const QByteArray sound = readFile(path);
    {
        SettingsKeyValueStore reopened(path);
        const std::optional<BoundDevice> loaded = DeviceBinding(reopened).load();
        FUZZ_CHECK(loaded == bound,
                   bound.name + u'|' + bound.id + QStringLiteral(" read back as ") +
                       (loaded ? loaded->name + u'|' + loaded->id : QStringLiteral("(none)")));
        FUZZ_CHECK(loadLocale(reopened) == language, language);
        checkLanguage(language);
    }

    // Damage of each kind before every line and after the last: QSettings rejects the file, and every
    // saved text still reads back.
    static const QByteArray kDamage[] = {QByteArray("\0", 1), QByteArray("\xff\xfe=\xc3"),
                                         QByteArray("no equals sign"), QByteArray("[Gen")};
    const QList<QByteArray> lines = sound.split('\n');
    for (qsizetype at = 0; at < lines.size(); ++at) {
        for (const QByteArray &damage : kDamage) {
            QList<QByteArray> damagedLines = lines;
            damagedLines.insert(at, damage);
            const QByteArray damaged = damagedLines.join('\n');
            writeFile(damaged);
            SettingsKeyValueStore store(path);
            FUZZ_CHECK(!store.damagedCopy().isEmpty());
            FUZZ_CHECK(DeviceBinding(store).load() == bound, bound.name + u'|' + bound.id);
            FUZZ_CHECK(loadLocale(store) == language, language);
            // Damage never brings the factory password back.
            FUZZ_CHECK(readAdminPassword(store).state != AdminPassword::State::FactoryDefault);
            checkAndRemoveCopy(store, damaged);
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 0 && data[0] == 0) {
        checkSavedTexts(data + 1, size - 1);
        return 0;
    }
    const QByteArray input(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    const QString path = writeFile(input);
    std::optional<BoundDevice> binding;
    std::optional<QString> locale;
    {
        SettingsKeyValueStore store(path);
        checkAndRemoveCopy(store, input);
        binding = DeviceBinding(store).load();
        locale = loadLocale(store);
        checkLanguage(locale);

        // Writing into the damaged or odd file keeps what start-up read.
        if (binding)
            DeviceBinding(store).save(binding->name, binding->id);
        if (locale)
            saveLocale(store, *locale);
        FUZZ_CHECK(DeviceBinding(store).load() == binding);
        FUZZ_CHECK(loadLocale(store) == locale);
    }
    {
        // And the next start reads back exactly what was saved, whatever the texts hold.
        SettingsKeyValueStore reopened(path);
        FUZZ_CHECK(reopened.damagedCopy().isEmpty()); // what the store wrote is a sound file
        FUZZ_CHECK(DeviceBinding(reopened).load() == binding,
                   binding ? binding->name + u'|' + binding->id : QStringLiteral("(none)"));
        FUZZ_CHECK(loadLocale(reopened) == locale, locale.value_or(QStringLiteral("(none)")));
    }
    return 0;
}
