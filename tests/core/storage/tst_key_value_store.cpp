/*
 * Tests the key-value stores behind the settings. MemoryKeyValueStore holds values only in memory.
 * SettingsKeyValueStore keeps them in a QSettings INI file at a given path and recovers what it
 * can from a file QSettings cannot read. Each test writes or damages a file in a QTemporaryDir and
 * opens a store on it. It then checks values, the store's report, the copy made of a damaged file
 * and the file written back, often opening the path again to see what a later start reads. The
 * admin-password helpers are tested on top of the store, since damage must leave a stored password
 * lost rather than at its default.
 */
#include "core/storage/admin_password.h"
#include "core/storage/memory_key_value_store.h"
#include "platform/settings_key_value_store.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <sys/stat.h>
#include <unistd.h>

// One edit of a file's lines: `bytes` put in before `line` or in its place, or the file's last `cut`
// bytes cut off.
struct Damage
{
    // kind has no default, so each row must name one. line counts from 0 in the line list as the
    // earlier edits left it; cut is used only by CutEnd.
    enum Kind { Insert, Replace, CutEnd } kind;
    int line = 0;
    QByteArray bytes;
    int cut = 0;
};

// Registers Damage so a QList of it can be a QTest column.
Q_DECLARE_METATYPE(Damage)

class TestKeyValueStore : public QObject
{
    Q_OBJECT

private slots:
    void memoryStore()
    {
        MemoryKeyValueStore store;
        // A key never set reads as nullopt, and so does a key after remove.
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
            // The first store is destroyed before the second opens the same path, so its values
            // must be in the file by then.
            SettingsKeyValueStore store(path);
            store.setValue("app_locale", "en");
            // A non-ASCII value must survive the round trip through the file.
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
        // Index 5 is the empty rest after the last newline, so an insert there lands after every
        // key.
        QTest::newRow("NUL line before the header") << QList<D>{{D::Insert, 0, nul}} << QStringList{};
        QTest::newRow("NUL line after the header") << QList<D>{{D::Insert, 1, nul}} << QStringList{};
        QTest::newRow("NUL line at the end") << QList<D>{{D::Insert, 5, nul}} << QStringList{};
        // Edits apply in the order listed: the Replace hits bound_device_id at index 3 before the
        // Insert at 2 shifts it down.
        QTest::newRow("NUL inside a key's line")
            << QList<D>{{D::Replace, 3, QByteArray("bound_device_id=C0:FF\0EE", 24)}, {D::Insert, 2, nul}}
            << QStringList{"bound_device_id"};
        // A header with a NUL in it loses no key; every value below must still read back.
        QTest::newRow("NUL inside the header")
            << QList<D>{{D::Replace, 0, QByteArray("[Gen\0eral]", 10)}} << QStringList{};
        QTest::newRow("invalid UTF-8 line between keys")
            << QList<D>{{D::Insert, 3, "\xff\xfe\xc3"}} << QStringList{};
        // As above, the Replace at index 4 hits bound_device_name before the Insert shifts it,
        // leaving a value with invalid UTF-8.
        QTest::newRow("invalid UTF-8 in a value")
            << QList<D>{{D::Replace, 4, "bound_device_name=BMS \xe7\x94"}, {D::Insert, 1, "\xff"}}
            << QStringList{"bound_device_name"};
        QTest::newRow("garbage line at the start")
            << QList<D>{{D::Insert, 0, "no equals sign here"}} << QStringList{};
        QTest::newRow("binary garbage between keys")
            << QList<D>{{D::Insert, 2, QByteArray("\x13\x37 \"unbalanced \x01\\", 17)}} << QStringList{};
        // An unterminated bracket line must not start a new group, or the keys after it would no
        // longer read as General.
        QTest::newRow("unterminated header inside the section")
            << QList<D>{{D::Insert, 2, "[Gene"}} << QStringList{};
        // Cutting 35 bytes reaches back into the last key line, so only bound_device_name is lost.
        QTest::newRow("last line truncated in its key")
            << QList<D>{{D::CutEnd, 0, {}, 35}} << QStringList{"bound_device_name"};
        QTest::newRow("damaged line inside the section")
            << QList<D>{{D::Replace, 2, QByteArray("app_loc\x01ale\0=e", 14)}} << QStringList{"app_locale"};
        // The CutEnd is listed first but is applied after both inserts, so the 30 bytes come off
        // the end of the edited file.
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
        // The values carry leading and trailing blanks, quotes, a semicolon, = and a backslash.
        // Recovery must therefore undo the same quoting and escaping QSettings applies when it
        // writes.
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
        // The rows' line indexes assume this exact layout: a header, four key lines, and the empty
        // rest.
        QCOMPARE(lines.size(), 6);
        // Inserts and replaces act on the line list in order; after joining, each CutEnd chops
        // bytes off the end.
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

        // Keys in lost are skipped, because their values may be gone, and nothing is asserted
        // about them.
        const auto expectSaved = [&](const SettingsKeyValueStore &store) {
            for (auto it = saved.cbegin(); it != saved.cend(); ++it) {
                if (!lost.contains(it.key()))
                    QCOMPARE(store.value(it.key()), it.value());
            }
        };
        {
            SettingsKeyValueStore store(path);
            expectSaved(store);
            for (const QString &key : store.report().lostKeys) // only what the damage hit is said lost
                QVERIFY2(lost.contains(key), qPrintable(key));
            // Not every row makes a copy. When one is made, it is named path.damaged and holds the
            // damaged bytes unchanged.
            if (!store.damagedCopy().isEmpty()) {
                QCOMPARE(store.damagedCopy(), path + ".damaged");
                QCOMPARE(readAll(store.damagedCopy()), bytes);
            }
        }
        // The first open wrote a clean file, so a second open has nothing to recover and makes no
        // copy.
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
        // The explicit length of 44 keeps the NUL that makes up the line between the two keys.
        const QByteArray first("[General]\napp_locale=en\n\0\nbound_device_id=A\n", 44);
        writeAll(path, first);
        // .damaged and .damaged-2 are taken, so the new copy must get the next suffix, -3.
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
        // The NUL line may have held the password: the clean file says it was lost.
        QCOMPARE(readAll(path),
                 QByteArray("[General]\nadminPasswordLost=true\napp_locale=en\nbound_device_id=A\n"));

        // A line without = is damage too. This open copies to -4, and bound_device_id reads as
        // nullopt because this file never names it.
        writeAll(path, "[General]\napp_locale=zh\ngarbage\n");
        SettingsKeyValueStore again(path);
        QCOMPARE(again.damagedCopy(), path + ".damaged-4");
        QCOMPARE(again.value("app_locale"), QStringLiteral("zh"));
        QCOMPARE(again.value("bound_device_id"), std::nullopt);
    }

    // Hand-edited lines too read from a damaged file as QSettings reads them from a sound one.
    void readableLinesReadAsQSettingsReadsThem_data()
    {
        // Each row is read twice: by QSettings from a sound file, and by the store from the same
        // lines in a file it must recover. Every key must agree between the two.
        QTest::addColumn<QByteArray>("lines");
        QTest::newRow("blanks and comments") << QByteArray("k =  a b  ; note\n; j=1\n  j = \"x \" \n");
        QTest::newRow("escapes") << QByteArray("k=\\x41\\101\\q\\0\\t\\\"\\\\ z\\x20 \n");
        QTest::newRow("quotes inside") << QByteArray("k=a\"b,c\"d\n");
        QTest::newRow("list") << QByteArray("k=a, b\n");
        QTest::newRow("at prefixes") << QByteArray(
            "k=@@x\nj=@String(s)\ni=@ByteArray(b)\nh=@Invalid()\ng=@plain\n");
        QTest::newRow("encoded keys and groups")
            << QByteArray("%61pp_locale=en\nx\\y=1\n[%General]\nk=2\n[grp]\nk=3\n[general]\nz=4\n");
        // k sits in the implicit General section and again under an explicit [General] header; the
        // later line wins.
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
        // The reference must parse cleanly, or there is nothing valid to compare against.
        QCOMPARE(reference.status(), QSettings::NoError);

        const QString damaged = dir.filePath("damaged.conf");
        // A garbage line before the tested lines and a NUL line after them make the file damaged,
        // so the recovery path reads every tested line.
        writeAll(damaged, "[General]\ngarbage\n" + lines + QByteArray("\0\n", 2));
        SettingsKeyValueStore store(damaged);
        QVERIFY(!store.damagedCopy().isEmpty());
        for (const QString &key : reference.allKeys()) {
            const QVariant v = reference.value(key);
            // A key that QSettings reads as an invalid variant must have no value in the store.
            QCOMPARE(store.value(key), v.isValid() ? std::optional(v.toString()) : std::nullopt);
        }
        // h holds @Invalid(), which QSettings reads as an invalid variant, so the store must have
        // no value for it either.
        QCOMPARE(store.value("h"), std::nullopt);
    }

    // A password that was set and can no longer be read is never replaced by the factory default: it is
    // lost, at once and at every later start (the rewritten file says so), until a new one is set.
    void lostPasswordIsNeverTheDefault_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<int>("state"); // AdminPassword::State
        QTest::addColumn<QString>("password");
        QTest::addColumn<QStringList>("lostKeys");

        using State = AdminPassword::State;
        const QByteArray nul("\0", 1);
        // The NUL is on the password's own line, so the password is lost and named as a lost key.
        QTest::newRow("NUL after the password") << "[General]\napp_locale=en\nadminPassword=1111" + nul + "\n"
                                                << int(State::Lost) << "" << QStringList{"adminPassword"};
        // No damaged line names a key, yet one might have held the password, so the password
        // counts as lost.
        QTest::newRow("NUL run where the password was")
            << "[General]\napp_locale=en\n" + nul.repeated(20) << int(State::Lost) << "" << QStringList{};
        // A line cut before its = names nothing readable and is treated like the NUL run.
        QTest::newRow("password cut before its '='")
            << QByteArray("[General]\napp_locale=en\nadminPass") << int(State::Lost) << "" << QStringList{};
        // A readable password line keeps the password known despite the unnamed damage.
        QTest::newRow("NUL run beside a sound password")
            << "[General]\nadminPassword=1111\n" + nul.repeated(20) << int(State::Known) << "1111"
            << QStringList{};
        // The later password line wins, and here it is the damaged one, so the earlier sound line
        // does not help.
        QTest::newRow("a later damaged password line")
            << "[General]\nadminPassword=1111\nadminPassword=22" + nul + "22\n"
            << int(State::Lost) << "" << QStringList{"adminPassword"};
        QTest::newRow("a later sound password line")
            << "[General]\nadminPassword=22" + nul + "22\nadminPassword=1111\n"
            << int(State::Known) << "1111" << QStringList{};
        // Damage that names another key leaves a never-set password at the factory default.
        QTest::newRow("another key damaged, no password ever set")
            << QByteArray("[General]\napp_locale=e\x01n\n") << int(State::FactoryDefault) << "5274"
            << QStringList{"app_locale"};
        // A damaged lost mark still keeps the password lost rather than back at its default.
        QTest::newRow("the lost mark itself damaged")
            << "[General]\nadminPasswordLost=tr" + nul + "ue\n"
            << int(State::Lost) << "" << QStringList{"adminPasswordLost"};
        // Even in a sound file, the lost mark outranks a stored password.
        QTest::newRow("sound file with the lost mark")
            << QByteArray("[General]\nadminPassword=1111\nadminPasswordLost=true\n") << int(State::Lost) << ""
            << QStringList{};
    }
    void lostPasswordIsNeverTheDefault()
    {
        QFETCH(QByteArray, file);
        QFETCH(int, state);
        QFETCH(QString, password);
        QFETCH(QStringList, lostKeys);
        QTemporaryDir dir;
        const QString path = dir.filePath("Ohmtrail.conf");
        writeAll(path, file);
        // The first start recovers and rewrites the file, and the second reads the rewritten file,
        // which must give the same state.
        for (int start = 0; start < 2; ++start) {
            SettingsKeyValueStore store(path);
            const AdminPassword read = readAdminPassword(store);
            QCOMPARE(int(read.state), state);
            QCOMPARE(read.value, password);
            // Only the FactoryDefault state may accept kDefaultAdminPassword.
            QVERIFY(!read.unlocks(QString::fromLatin1(kDefaultAdminPassword)) ||
                    read.state == AdminPassword::State::FactoryDefault);
            // Lost keys are compared only on the first start, because only that start sees the
            // damage.
            if (start == 0 && store.report().kind == SettingsFileReport::Kind::Damaged)
                QCOMPARE(store.report().lostKeys, lostKeys);
            if (file.contains("app_locale=en"))
                QCOMPARE(store.value("app_locale"), QStringLiteral("en"));
        }
        // Setting a new one reaches the file and ends the loss.
        {
            SettingsKeyValueStore store(path);
            storeAdminPassword(store, QStringLiteral("2468"));
            // changesSaved confirms the new password reached the file, not only memory.
            QVERIFY(store.changesSaved());
        }
        SettingsKeyValueStore reopened(path);
        QCOMPARE(int(readAdminPassword(reopened).state), int(AdminPassword::State::Known));
        QVERIFY(readAdminPassword(reopened).unlocks(QStringLiteral("2468")));
        QVERIFY(!readAdminPassword(reopened).unlocks(QStringLiteral("5274")));
        // Storing a password removes the lost mark from the file.
        QVERIFY(!readAll(path).contains(kAdminPasswordLostKey));
    }

    // The notice names the lost settings as far as their damaged lines still name them, escaped, and
    // says how to set the password again.
    void noticeNamesTheLostSettings()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("Ohmtrail.conf");
        writeAll(
            path,
            QByteArray("[General]\napp_locale=en\nbound\x7f_name=x\x01\nadminPassword=1\x02\n\x03\x04\n"));
        SettingsKeyValueStore store(path);
        const QString notice = settingsFileNotice(store.report());
        QVERIFY2(notice.contains(QStringLiteral("copied to %1.damaged").arg(path)), qPrintable(notice));
        QVERIFY2(
            notice.contains("were kept. Lost: bound\\x7f_name, adminPassword, 1 damaged line that names no "
                            "setting."),
            qPrintable(notice));
        QVERIFY2(notice.contains("`ohmtrail-cli password`"), qPrintable(notice));
        QVERIFY(!notice.contains(QChar(0x7f)));
        QCOMPARE(store.report().keptCount, 1); // app_locale
    }

    // Not a regular file, or larger than any settings file: refused before QSettings could read it (a FIFO
    // would block it for ever, /dev/zero exhaust the memory), reported with the path, never written over,
    // and the settings live in memory for the run. The password is lost: the file may hold one.
    void unreadableFileIsLeftAlone_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("directory") << "directory";
        QTest::newRow("FIFO") << "fifo";
        QTest::newRow("link to /dev/zero") << "device";
        QTest::newRow("oversized file") << "oversized";
        QTest::newRow("no permission") << "mode 000";
    }
    void unreadableFileIsLeftAlone()
    {
        QFETCH(QString, kind);
        QTemporaryDir dir;
        const QString path = dir.filePath("Ohmtrail.conf");
        QByteArray content;
        if (kind == "directory") {
            QVERIFY(QDir(dir.path()).mkdir("Ohmtrail.conf"));
        } else if (kind == "fifo") {
            QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        } else if (kind == "device") {
            QVERIFY(QFile::link("/dev/zero", path));
        } else if (kind == "oversized") {
            // kSettingsFileLimit / 14 + 1 copies of a 14-byte line already exceed the limit,
            // before the header is even added.
            content = QByteArray("[General]\n") +
                      QByteArray("app_locale=en\n").repeated(kSettingsFileLimit / 14 + 1);
            writeAll(path, content);
        } else {
            // root can read a file of mode 000, so this case cannot fail for it.
            if (::geteuid() == 0)
                QSKIP("root reads a file of mode 000");
            content = "[General]\nadminPassword=1111\n";
            writeAll(path, content);
            // An empty permission set is mode 000.
            QVERIFY(QFile::setPermissions(path, {}));
        }
        {
            SettingsKeyValueStore store(path);
            QCOMPARE(store.report().kind, SettingsFileReport::Kind::Unreadable);
            QVERIFY(store.report().passwordLost);
            QCOMPARE(store.value("app_locale"), std::nullopt);
            QCOMPARE(int(readAdminPassword(store).state), int(AdminPassword::State::Lost));
            const QString notice = settingsFileNotice(store.report());
            QVERIFY2(notice.contains(path) && notice.contains("left as it is"), qPrintable(notice));

            // Changes still work for this run but stay in memory; nothing is written to the path.
            store.setValue("app_locale", "zh");
            storeAdminPassword(store, "2468");
            QCOMPARE(store.value("app_locale"), QStringLiteral("zh"));
            QVERIFY(readAdminPassword(store).unlocks("2468")); // for this run
            QVERIFY(!store.changesSaved());
            QCOMPARE(store.location(), path);
        }
        // An unreadable file is not copied aside as damaged.
        QVERIFY(!QFile::exists(path + ".damaged"));
        const QFileInfo after(path);
        if (kind == "fifo")
            QVERIFY(isNonRegularFile(path));
        if (kind == "device")
            QCOMPARE(after.symLinkTarget(), QStringLiteral("/dev/zero"));
        // The oversized and mode-000 files must be byte for byte unchanged; their permissions are
        // restored first so they can be read.
        if (!content.isEmpty()) {
            QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
            QCOMPARE(readAll(path), content);
        }
    }

private:
    // A file that cannot be opened reads as empty, so a comparison with expected bytes fails
    // rather than throwing.
    static QByteArray readAll(const QString &path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    static void writeAll(const QString &path, const QByteArray &bytes)
    {
        QFile file(path);
        // A failed QVERIFY only returns from writeAll; the failure is recorded, but the calling
        // test goes on.
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    }
};

QTEST_GUILESS_MAIN(TestKeyValueStore)
#include "tst_key_value_store.moc"
