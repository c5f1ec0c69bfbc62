#include "core/storage/memory_key_value_store.h"
#include "platform/settings_key_value_store.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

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

    // A damaged file must not stop the program: it reads as empty, says so, and is replaced on write.
    void corruptFileStartsEmpty()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("Ohmtrail.conf");
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        const char garbage[] = "\x00\xff[General\nno equals sign here\napp_locale=en\n";
        file.write(garbage, sizeof garbage - 1);
        file.close();

        SettingsKeyValueStore store(path);
        QCOMPARE(store.value("app_locale"), std::nullopt);
        store.setValue("app_locale", "zh");

        SettingsKeyValueStore reopened(path);
        QCOMPARE(reopened.value("app_locale"), QStringLiteral("zh"));
    }
};

QTEST_GUILESS_MAIN(TestKeyValueStore)
#include "tst_key_value_store.moc"
