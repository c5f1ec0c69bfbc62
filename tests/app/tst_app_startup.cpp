#include "app.h"
#include "core/ble/device_binding.h"
#include "core/l10n/locale_storage.h"
#include "core/storage/memory_key_value_store.h"
#include "providers/app_rig.h"

#include <QSignalSpy>
#include <QTest>

class TstAppStartup : public QObject
{
    Q_OBJECT

private slots:
    void init() { S::setLocale(QStringLiteral("zh")); }

    void seedsComeFromTheStore_data()
    {
        QTest::addColumn<bool>("bound");
        QTest::addColumn<QString>("locale");
        QTest::newRow("empty store") << false << QString();
        QTest::newRow("language only") << false << "en";
        QTest::newRow("binding only") << true << QString();
        QTest::newRow("both") << true << "en";
    }
    void seedsComeFromTheStore()
    {
        QFETCH(bool, bound);
        QFETCH(QString, locale);
        MemoryKeyValueStore store;
        if (bound)
            DeviceBinding(store).save(AppRig::kBoardName, AppRig::kBoardId);
        if (!locale.isEmpty())
            saveLocale(store, locale);

        const StartupSeeds seeds = loadStartupSeeds(store);
        QCOMPARE(seeds.boundDevice.has_value(), bound);
        QCOMPARE(seeds.locale.has_value(), !locale.isEmpty());
        // A saved language is in force before any view exists; otherwise Chinese stays.
        QCOMPARE(&S::current(), locale == QLatin1String("en") ? &S::en() : &S::zh());

        AppRig rig(seeds);
        QCOMPARE(rig.state.boundDeviceProvider().value().has_value(), bound);
        QCOMPARE(rig.state.localeProvider().value(), seeds.locale);
    }

    void screenLanguageResolution_data()
    {
        QTest::addColumn<QString>("chosen"); // empty: none chosen
        QTest::addColumn<QStringList>("system");
        QTest::addColumn<QString>("code");
        QTest::newRow("English system") << QString() << QStringList{"en-GB"} << "en";
        QTest::newRow("German system falls back to Chinese") << QString() << QStringList{"de-DE"} << "zh";
        QTest::newRow("first supported preference wins")
            << QString() << QStringList{"fr", "zh-TW", "en"} << "zh";
        QTest::newRow("choice beats the system") << "en" << QStringList{"zh-CN"} << "en";
        QTest::newRow("unsupported choice falls back") << "fr" << QStringList{"en-US"} << "en";
    }
    void screenLanguageResolution()
    {
        QFETCH(QString, chosen);
        QFETCH(QStringList, system);
        QFETCH(QString, code);
        QCOMPARE(ScreenLanguage::resolve(chosen.isEmpty() ? std::nullopt : std::optional(chosen), system),
                 code);
    }

    void englishSystemKeepsDecoderTextsChinese()
    {
        AppRig rig;
        ScreenLanguage language(rig.state, {QStringLiteral("en-US")});
        const auto text = [&](const char *name) { return language.strings()->property(name).toString(); };
        QCOMPARE(text("overview"), QStringLiteral("Overview"));
        QCOMPARE(text("readParamsHint"), QStringLiteral("Tap \"Read Params\" to load device parameters"));
        const QMetaObject *texts = language.strings()->metaObject();
        QCOMPARE(texts->propertyCount() - texts->propertyOffset(), 132);
        QCOMPARE(&S::current(), &S::zh());

        QSignalSpy changed(&language, &ScreenLanguage::changed);
        rig.state.localeProvider().set(QStringLiteral("zh"));
        QCOMPARE(changed.count(), 1);
        QCOMPARE(text("overview"), S::zh().overview);
    }

    void routerKnowsThreePaths()
    {
        QCOMPARE(Router().path(), QStringLiteral("/overview"));
        QCOMPARE(Router(QStringLiteral("/")).path(), QStringLiteral("/overview"));
        QCOMPARE(Router(QStringLiteral("/settings")).index(), 2);
        QCOMPARE(Router(QStringLiteral("/nowhere")).path(), QStringLiteral("/overview"));
        Router router;
        QSignalSpy moved(&router, &Router::pathChanged);
        router.go(QStringLiteral("/detail"));
        router.go(QStringLiteral("/elsewhere"));
        QCOMPARE(router.path(), QStringLiteral("/detail"));
        QCOMPARE(moved.count(), 1);
    }

    void uncaughtErrorTest()
    {
        QVERIFY(isHandledUncaughtError(
            QStringLiteral("type 'int' is not a subtype of type 'String' in type cast")));
        QVERIFY(!isHandledUncaughtError(QStringLiteral("type 'int' is not a subtype of type 'double'")));
        QVERIFY(!isHandledUncaughtError(QStringLiteral("device gone")));
    }

    void adminPasswordDefaultsAndCanBeStored()
    {
        MemoryKeyValueStore store;
        QCOMPARE(adminPassword(store), QStringLiteral("5274"));
        store.setValue(QStringLiteral("adminPassword"), QStringLiteral("9999"));
        QCOMPARE(adminPassword(store), QStringLiteral("9999"));
    }

    void options()
    {
        const AppOptions simulated =
            parseAppOptions({"--simulate", "--sim-group", "3", "--route", "/detail"});
        QVERIFY(simulated.error.isEmpty());
        QVERIFY(simulated.simulate);
        QCOMPARE(simulated.simGroup, 3);
        QCOMPARE(simulated.initialRoute, QStringLiteral("/detail"));
        QVERIFY(!parseAppOptions({"--sim-group", "9"}).error.isEmpty());
        QVERIFY(!parseAppOptions({"--sim-group"}).error.isEmpty());
        QVERIFY(!parseAppOptions({"--bogus"}).error.isEmpty());
        QVERIFY(simulated.theme == AppOptions::Theme::System);
        QVERIFY(parseAppOptions({"--theme", "dark"}).theme == AppOptions::Theme::Dark);
        QVERIFY(parseAppOptions({"--theme", "light"}).theme == AppOptions::Theme::Light);
        QVERIFY(!parseAppOptions({"--theme", "purple"}).error.isEmpty());
        QVERIFY(!parseAppOptions({"--theme"}).error.isEmpty());
        QVERIFY(!simulated.renderer);
        QVERIFY(parseAppOptions({"--renderer", "gpu"}).renderer == AppOptions::Renderer::Gpu);
        QVERIFY(!parseAppOptions({"--renderer", "vulkan"}).error.isEmpty());
    }

    // Software unless the command line or the environment names a scene graph; the command line wins.
    void rendererChoice()
    {
        using R = AppOptions::Renderer;
        const AppOptions none;
        AppOptions gpu;
        gpu.renderer = R::Gpu;
        AppOptions software;
        software.renderer = R::Software;
        QVERIFY(rendererToRequest(none, false) == R::Software);
        QVERIFY(!rendererToRequest(none, true));
        QVERIFY(rendererToRequest(gpu, false) == R::Gpu);
        QVERIFY(rendererToRequest(gpu, true) == R::Gpu);
        QVERIFY(rendererToRequest(software, true) == R::Software);
    }
};

QTEST_GUILESS_MAIN(TstAppStartup)
#include "tst_app_startup.moc"
