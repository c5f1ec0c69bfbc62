#include "core/storage/memory_key_value_store.h"
#include "platform/settings_key_value_store.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

// One edit of a file's lines: `bytes` put in before `line` or in its place, or the file's last `cut`
// bytes cut off.
struct Damage
{
    enum Kind { Insert, Replace, CutEnd } kind;
    int line = 0;
    QByteArray bytes;
    int cut = 0;
};

Q_DECLARE_METATYPE(Damage)

class TestKeyValueStore : public QObject
{
    Q_OBJECT

private slots:
    void memoryStore()
    {
        MemoryKeyValueStore store;
        QCOMPARE(store.value("k"), std::nullopt);
        store.setValue("k", "v");
        QCOMPARE(store.value("k"), QStringLiteral("v"));
        store.remove("k");
        QCOMPARE(store.value("k"), std::nullopt);
    }

    void settingsSurviveReopening()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("Ohmtrail.conf");
        {
            SettingsKeyValueStore store(path);
            store.setValue("app_locale", "en");
            store.setValue("bound_device_name", QStringLiteral("BMS 电池"));
            store.setValue("gone", "x");
            store.remove("gone");
        }
        SettingsKeyValueStore reopened(path);
        QCOMPARE(reopened.value("app_locale"), QStringLiteral("en"));
        QCOMPARE(reopened.value("bound_device_name"), QStringLiteral("BMS 电池"));
        QCOMPARE(reopened.value("gone"), std::nullopt);
        QCOMPARE(reopened.value("never"), std::nullopt);
    }

    void damagedFileKeepsEveryReadableSetting_data()
    {
        QTest::addColumn<QList<Damage>>("damages");
        QTest::addColumn<QStringList>("lost"); // keys whose own line the damage hit

        // The clean file's lines: [General], adminPassword, app_locale, bound_device_id,
        // bound_device_name, and the empty rest after the last newline.
        const QByteArray nul("\0\0x\0", 4);
        using D = Damage;
        QTest::newRow("NUL line before the header") << QList<D>{{D::Insert, 0, nul}} << QStringList{};
        QTest::newRow("NUL line after the header") << QList<D>{{D::Insert, 1, nul}} << QStringList{};
        QTest::newRow("NUL line at the end") << QList<D>{{D::Insert, 5, nul}} << QStringList{};
        QTest::newRow("NUL inside a key's line")
            << QList<D>{{D::Replace, 3, QByteArray("bound_device_id=C0:FF\0EE", 24)}, {D::Insert, 2, nul}}
            << QStringList{"bound_device_id"};
        QTest::newRow("NUL inside the header")
            << QList<D>{{D::Replace, 0, QByteArray("[Gen\0eral]", 10)}} << QStringList{};
        QTest::newRow("invalid UTF-8 line between keys")
            << QList<D>{{D::Insert, 3, "\xff\xfe\xc3"}} << QStringList{};
        QTest::newRow("invalid UTF-8 in a value")
            << QList<D>{{D::Replace, 4, "bound_device_name=BMS \xe7\x94"}, {D::Insert, 1, "\xff"}}
            << QStringList{"bound_device_name"};
        QTest::newRow("garbage line at the start")
            << QList<D>{{D::Insert, 0, "no equals sign here"}} << QStringList{};
        QTest::newRow("binary garbage between keys")
            << QList<D>{{D::Insert, 2, QByteArray("\x13\x37 \"unbalanced \x01\\", 17)}} << QStringList{};
        QTest::newRow("unterminated header inside the section")
            << QList<D>{{D::Insert, 2, "[Gene"}} << QStringList{};
        QTest::newRow("last line truncated in its key")
            << QList<D>{{D::CutEnd, 0, {}, 35}} << QStringList{"bound_device_name"};
        QTest::newRow("damaged line inside the section")
            << QList<D>{{D::Replace, 2, QByteArray("app_loc\x01ale\0=e", 14)}} << QStringList{"app_locale"};
        QTest::newRow("several at once")
            << QList<D>{{D::CutEnd, 0, {}, 30}, {D::Insert, 3, "%%%"}, {D::Insert, 0, nul}}
            << QStringList{"bound_device_name"};
    }

    // Every setting on a line the damage did not touch reads back as before, at once and after the next
    // start; the damaged file is copied aside untouched before the clean one replaces it.
    void damagedFileKeepsEveryReadableSetting()
    {
        QFETCH(QList<Damage>, damages);
        QFETCH(QStringList, lost);
        const QMap<QString, QString> saved{
            {"adminPassword", " 0042 "},
            {"app_locale", "en"},
            {"bound_device_id", "C0:FF:EE:00:00:01"},
            {"bound_device_name", QStringLiteral("BMS 电池, \"A\"; x=\\y @1")},
        };
        QTemporaryDir dir;
        const QString path = dir.filePath("Ohmtrail.conf");
        {
            SettingsKeyValueStore store(path);
            for (auto it = saved.cbegin(); it != saved.cend(); ++it)
                store.setValue(it.key(), it.value());
        }
        QByteArray bytes = readAll(path);
        QList<QByteArray> lines = bytes.split('\n');
        QCOMPARE(lines.size(), 6);
        for (const Damage &damage : damages) {
            if (damage.kind == Damage::Insert)
                lines.insert(damage.line, damage.bytes);
            else if (damage.kind == Damage::Replace)
                lines[damage.line] = damage.bytes;
        }
        bytes = lines.join('\n');
        for (const Damage &damage : damages) {
            if (damage.kind == Damage::CutEnd)
                bytes.chop(damage.cut);
        }
        writeAll(path, bytes);

        const auto expectSaved = [&](const SettingsKeyValueStore &store) {
            for (auto it = saved.cbegin(); it != saved.cend(); ++it) {
                if (!lost.contains(it.key()))
                    QCOMPARE(store.value(it.key()), it.value());
            }
        };
        {
            SettingsKeyValueStore store(path);
            expectSaved(store);
            if (!store.damagedCopy().isEmpty()) {
                QCOMPARE(store.damagedCopy(), path + ".damaged");
                QCOMPARE(readAll(store.damagedCopy()), bytes);
            }
        }
        SettingsKeyValueStore reopened(path);
        expectSaved(reopened);
        QCOMPARE(reopened.damagedCopy(), QString());
    }

    // The case the program met in the field: QSettings rejects the file. Nothing is written before the
    // copy exists, an earlier copy is never overwritten, and the recovered file is clean.
    void damagedCopiesGetNamesOfTheirOwn()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("Ohmtrail.conf");
        const QByteArray first("[General]\napp_locale=en\n\0\nbound_device_id=A\n", 44);
        writeAll(path, first);
        writeAll(path + ".damaged", "an earlier copy");
        writeAll(path + ".damaged-2", "another");
        {
            SettingsKeyValueStore store(path);
            QCOMPARE(store.damagedCopy(), path + ".damaged-3");
            QCOMPARE(store.value("app_locale"), QStringLiteral("en"));
            QCOMPARE(store.value("bound_device_id"), QStringLiteral("A"));
        }
        QCOMPARE(readAll(path + ".damaged-3"), first);
        QCOMPARE(readAll(path + ".damaged"), QByteArray("an earlier copy"));
        QCOMPARE(readAll(path), QByteArray("[General]\napp_locale=en\nbound_device_id=A\n"));

        writeAll(path, "[General]\napp_locale=zh\ngarbage\n");
        SettingsKeyValueStore again(path);
        QCOMPARE(again.damagedCopy(), path + ".damaged-4");
        QCOMPARE(again.value("app_locale"), QStringLiteral("zh"));
        QCOMPARE(again.value("bound_device_id"), std::nullopt);
    }

    // Hand-edited lines too read from a damaged file as QSettings reads them from a sound one.
    void readableLinesReadAsQSettingsReadsThem_data()
    {
        QTest::addColumn<QByteArray>("lines");
        QTest::newRow("blanks and comments") << QByteArray("k =  a b  ; note\n; j=1\n  j = \"x \" \n");
        QTest::newRow("escapes") << QByteArray("k=\\x41\\101\\q\\0\\t\\\"\\\\ z\\x20 \n");
        QTest::newRow("quotes inside") << QByteArray("k=a\"b,c\"d\n");
        QTest::newRow("list") << QByteArray("k=a, b\n");
        QTest::newRow("at prefixes") << QByteArray(
            "k=@@x\nj=@String(s)\ni=@ByteArray(b)\nh=@Invalid()\ng=@plain\n");
        QTest::newRow("encoded keys and groups")
            << QByteArray("%61pp_locale=en\nx\\y=1\n[%General]\nk=2\n[grp]\nk=3\n[general]\nz=4\n");
        QTest::newRow("later line wins") << QByteArray("k=1\n[General]\nk=2\n");
        QTest::newRow("CRLF") << QByteArray("k=1\r\nj=2\r\n");
    }
    void readableLinesReadAsQSettingsReadsThem()
    {
        QFETCH(QByteArray, lines);
        QTemporaryDir dir;
        const QString sound = dir.filePath("sound.conf");
        writeAll(sound, "[General]\n" + lines);
        QSettings reference(sound, QSettings::IniFormat);
        QCOMPARE(reference.status(), QSettings::NoError);

        const QString damaged = dir.filePath("damaged.conf");
        writeAll(damaged, "[General]\ngarbage\n" + lines + QByteArray("\0\n", 2));
        SettingsKeyValueStore store(damaged);
        QVERIFY(!store.damagedCopy().isEmpty());
        for (const QString &key : reference.allKeys()) {
            const QVariant v = reference.value(key);
            QCOMPARE(store.value(key), v.isValid() ? std::optional(v.toString()) : std::nullopt);
        }
        QCOMPARE(store.value("h"), std::nullopt);
    }

    // A file that cannot be read at all is not copied and reads as empty, as before.
    void unreadableFileStartsEmpty()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("Ohmtrail.conf");
        QVERIFY(QDir(dir.path()).mkdir("Ohmtrail.conf"));
        SettingsKeyValueStore store(path);
        QCOMPARE(store.value("app_locale"), std::nullopt);
        QCOMPARE(store.damagedCopy(), QString());
        QVERIFY(!QFile::exists(path + ".damaged"));
    }

private:
    static QByteArray readAll(const QString &path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    static void writeAll(const QString &path, const QByteArray &bytes)
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    }
};

QTEST_GUILESS_MAIN(TestKeyValueStore)
#include "tst_key_value_store.moc"
