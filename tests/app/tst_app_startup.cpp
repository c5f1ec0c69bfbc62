/*
 * Tests what the desktop application settles at and just after startup: the seeds read from the
 * key-value store, and the screen language. It also checks that the screen language drives the
 * texts of the decoders, JSON, Home Assistant discovery, CSV and alarms, and it covers the
 * router's paths, the debug log's stderr output, the admin password default and the command-line
 * options. Slots that need a store or a rig build their own, so no test sees another's saved
 * state. init() puts the global language back to Chinese before each run, and the language checks
 * rely on that as their baseline.
 */
#include "app_options.h"
#include "core/alarms/alarm_engine.h"
#include "core/ble/device_binding.h"
#include "core/history/history_csv.h"
#include "core/l10n/locale_storage.h"
#include "core/l10n/start_language.h"
#include "core/log/debug_log.h"
#include "core/models/bms_parameters.h"
#include "core/mqtt/ha_discovery.h"
#include "core/output/bms_json.h"
#include "core/output/json_value.h"
#include "core/storage/admin_password.h"
#include "core/storage/memory_key_value_store.h"
#include "guarded_application.h"
#include "pages/home/router.h"
#include "pages/screen_language.h"
#include "pages/string_fields.h"
#include "providers/app_rig.h"

#include <QSignalSpy>
#include <QTemporaryFile>
#include <QTest>
#include <algorithm>
#include <cstdio>
#include <unistd.h>

using namespace std::chrono_literals;

// Lets QTest::addColumn<Theme> and QFETCH carry the theme enum through the rows of options_data.
Q_DECLARE_METATYPE(AppOptions::Theme)

class TstAppStartup : public QObject
{
    Q_OBJECT

private slots:
    // QTest runs this before every test function, including each data row. Starting from Chinese
    // means any check that expects English proves something switched the language.
    void init() { S::setLocale(QStringLiteral("zh")); }

    // Four rows cover every combination of a saved binding and a saved language.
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
        // The binding is written only when the row asks for it, so the "empty store" and "language
        // only" rows truly have none.
        if (bound)
            DeviceBinding(store).save(AppRig::kBoardName, AppRig::kBoardId);
        if (!locale.isEmpty())
            saveLocale(store, locale);

        // Called with no system preferences, so a row without a saved language must stay on the
        // Chinese set by init().
        const StartupSeeds seeds = loadStartupSeeds(store);
        QCOMPARE(seeds.boundDevice.has_value(), bound);
        QCOMPARE(seeds.locale.has_value(), !locale.isEmpty());
        // A saved language is in force before any view exists; otherwise the system's (none here: Chinese).
        QCOMPARE(&S::current(), locale == QLatin1String("en") ? &S::en() : &S::zh());
        // Called again with an English system preference. Every row now ends in English: either
        // the saved "en" wins, or nothing is saved and the system preference decides.
        loadStartupSeeds(store, {QStringLiteral("en-US")});
        QCOMPARE(&S::current(), locale.isEmpty() || locale == QLatin1String("en") ? &S::en() : &S::zh());

        // The rig is built from the first seeds, so its providers must mirror exactly what the
        // store held, including an absent locale.
        AppRig rig(seeds);
        QCOMPARE(rig.state.boundDeviceProvider().value().has_value(), bound);
        QCOMPARE(rig.state.localeProvider().value(), seeds.locale);
    }

    // The rows trace the rule: a supported choice beats the system. Otherwise the first supported
    // system preference wins, so "fr" is skipped and "zh-TW" gives zh. With nothing supported the
    // result falls back to zh, and an unsupported choice such as "fr" is ignored so the system
    // decides.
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
        // An empty chosen code becomes nullopt, the form startLanguage takes for "nothing chosen".
        QCOMPARE(startLanguage(chosen.isEmpty() ? std::nullopt : std::optional(chosen), system), code);
    }

    void decoderTextsFollowTheScreensLanguage()
    {
        AppRig rig;
        // With an English system preference and no saved locale, building the ScreenLanguage
        // switches both its strings object and the global S::current() to English.
        ScreenLanguage language(rig.state, {QStringLiteral("en-US")});
        const auto text = [&](const char *name) { return language.strings()->property(name).toString(); };
        QCOMPARE(text("overview"), QStringLiteral("Overview"));
        QCOMPARE(text("readParamsHint"), QStringLiteral("Tap \"Read Params\" to load device parameters"));
        const QMetaObject *texts = language.strings()->metaObject();
// Expanding the field list with this macro yields "0 +1 +1 ...", the number of fields. Comparing
// that with the meta-object's own properties, past the inherited offset, checks that every listed
// field is exposed as a property and nothing more.
#define OHMTRAIL_COUNT_FIELD(name) +1
        QCOMPARE(texts->propertyCount() - texts->propertyOffset(),
                 0 OHMTRAIL_STRING_FIELDS(OHMTRAIL_COUNT_FIELD));
#undef OHMTRAIL_COUNT_FIELD
        // indexOfProperty returns -1 for a missing name, so this requires paramsVerified to be
        // among the exposed fields.
        QVERIFY(texts->indexOfProperty("paramsVerified") >= 0);
        // One language at a time: what the decoders and the catalogue make follows the screens.
        QCOMPARE(&S::current(), &S::en());

        // The spy shows that one locale change emits changed exactly once. The strings object and
        // the global language must both follow that change.
        QSignalSpy changed(&language, &ScreenLanguage::changed);
        rig.state.localeProvider().set(QStringLiteral("zh"));
        QCOMPARE(changed.count(), 1);
        QCOMPARE(text("overview"), S::zh().overview);
        QCOMPARE(&S::current(), &S::zh());
    }

    // An English system with nothing saved: what the decoders, the catalogue, the status JSON (the CLI's
    // and MQTT's state), the Home Assistant discovery, the history's CSV and the alarm engine make is
    // English too, with no Han character.
    void englishSystemMakesEverythingEnglish()
    {
        // A rig seeded with the bound board. Its language is left to the English system preference
        // given to the ScreenLanguage below.
        AppRig rig(AppRig::bound());
        ScreenLanguage language(rig.state, {QStringLiteral("en-US")});
        rig.state.bmsProvider(); // listening before the first answer
        rig.state.start(AppRig::kPolling);
        QVERIFY(rig.connect());
        // Two virtual seconds of polling must bring in both the overview and the detail records
        // checked next.
        rig.clock.advance(2s);
        const BmsLiveData &live = rig.state.bmsProvider().state();
        QVERIFY(live.overview && live.detail);
        // "None" for no level-1 protection is the first decoded text checked outright, before the
        // sweep below.
        QCOMPARE(live.overview->protLevel1(), QStringLiteral("None"));

        QStringList texts;
        for (const SysStatusBit &bit : live.overview->sysStatus())
            texts << bit.label();
        for (const ParamCategory &category : BmsParameters::categories()) {
            texts << category.name;
            for (const ParamDef &parameter : category.params)
                texts << parameter.name();
        }
        texts << QString::fromUtf8(JsonValue(overviewToJson(*live.overview)).toCompactJson())
              << QString::fromUtf8(JsonValue(detailToJson(*live.detail)).toCompactJson());
        MqttTopics topics;
        for (const MqttMessage &config :
             packDiscovery(topics, PackDescription::fromRecords("c0ffee000001", *live.overview, *live.detail),
                           QStringLiteral("0.1.0"), true))
            texts << QString::fromUtf8(config.payload);
        HistoryRow row;
        row.mean.statusBits = 0x0013; // charge and discharge MOS, charging
        texts << QString::fromUtf8(historyCsv({row}, HistoryTier::Raw));
        // A fresh engine is told the link came up at time 0 and is then given a time one unit past
        // kNoAnswerLimit. That is the earliest point at which the no-answer alarm must be among
        // the events returned.
        AlarmEngine alarms;
        alarms.setDevice(AppRig::kBoardId);
        alarms.onLinkUp(0);
        for (const AlarmEvent &event : alarms.onTime(AlarmEngine::kNoAnswerLimit.count() + 1))
            texts << event.text; // as the alarm list, the desktop notification and MQTT show it
        // The alarm's event was appended last, so this pins its exact English wording and also
        // proves the alarm fired.
        QCOMPARE(texts.last(), QStringLiteral("No valid answer from the BMS for 10 s"));
        for (const QString &text : std::as_const(texts)) {
            // U+4E00 to U+9FFF is the CJK Unified Ideographs block, so any character in it means
            // Chinese reached an output.
            const bool han = std::any_of(text.cbegin(), text.cend(), [](QChar c) {
                return c.unicode() >= 0x4E00 && c.unicode() <= 0x9FFF;
            });
            // The failing text is printed so the output that carried the Chinese can be found.
            QVERIFY2(!han, qPrintable(text));
        }
    }

    void routerKnowsFourPaths()
    {
        // A default router, "/" and an unknown path all land on /overview, while /history and
        // /settings sit at indexes 2 and 3.
        QCOMPARE(Router().path(), QStringLiteral("/overview"));
        QCOMPARE(Router(QStringLiteral("/")).path(), QStringLiteral("/overview"));
        QCOMPARE(Router(QStringLiteral("/history")).index(), 2);
        QCOMPARE(Router(QStringLiteral("/settings")).index(), 3);
        QCOMPARE(Router(QStringLiteral("/nowhere")).path(), QStringLiteral("/overview"));
        Router router;
        QSignalSpy moved(&router, &Router::pathChanged);
        // Going to Detail twice must emit pathChanged only once, so a move to the page already
        // shown stays silent.
        router.go(Page::Detail);
        router.go(Page::Detail);
        // pageAtPath gives an empty result for a path no page owns.
        QVERIFY(!pageAtPath(QStringLiteral("/elsewhere")));
        QCOMPARE(router.path(), QStringLiteral("/detail"));
        QCOMPARE(moved.count(), 1);
    }

    // The debug log's lines reach stderr exactly as written, without the logging category's name.
    void debugLogLinesAreWrittenAsTheyAre()
    {
        QTemporaryFile capture;
        QVERIFY(capture.open());
        // Flushing before the redirect keeps earlier buffered stderr output out of the capture
        // file.
        std::fflush(stderr);
        // A duplicate of the real stderr is kept so it can be put back once the log lines are
        // captured.
        const int saved = ::dup(STDERR_FILENO);
        ::dup2(capture.handle(), STDERR_FILENO);
        // Installing nullptr restores Qt's default handler and returns the current one, so
        // whatever the test runner had installed can be put back afterwards. installDebugLogOutput
        // then sets up the log's own output.
        const QtMessageHandler before = qInstallMessageHandler(nullptr);
        installDebugLogOutput();
        bleLog(QStringLiteral("[BLE] connecting to BMS-V16"));
        settingsLog(QStringLiteral("[Settings] read attempt 1/3 no response"));
        qInstallMessageHandler(before);
        // Flushing again makes the lines reach the file before stderr is pointed back at the
        // terminal.
        std::fflush(stderr);
        ::dup2(saved, STDERR_FILENO);
        ::close(saved);
        // The capture is read from the start. It must hold exactly the two lines, each ending in a
        // newline, with no category prefix.
        capture.seek(0);
        QCOMPARE(QString::fromUtf8(capture.readAll()),
                 QStringLiteral("[BLE] connecting to BMS-V16\n[Settings] read attempt 1/3 no response\n"));
    }

    void adminPasswordDefaultsAndCanBeStored()
    {
        MemoryKeyValueStore store;
        // The enums are cast to int for QCOMPARE. An empty store reports the factory default with
        // the value 5274, and a stored adminPassword turns the state to Known with the stored
        // value.
        QCOMPARE(int(readAdminPassword(store).state), int(AdminPassword::State::FactoryDefault));
        QCOMPARE(readAdminPassword(store).value, QStringLiteral("5274"));
        store.setValue(QStringLiteral("adminPassword"), QStringLiteral("9999"));
        QCOMPARE(int(readAdminPassword(store).state), int(AdminPassword::State::Known));
        QCOMPARE(readAdminPassword(store).value, QStringLiteral("9999"));
    }

    // Every row lists a full expected result. For invalid rows only the error is checked, so their
    // remaining columns are not compared.
    void options_data()
    {
        using Theme = AppOptions::Theme;
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<bool>("simulate");
        QTest::addColumn<int>("simGroup");
        QTest::addColumn<QString>("route");
        QTest::addColumn<Theme>("theme");
        QTest::addColumn<int>("renderer"); // -1: none asked for
        // -1 stands for "no renderer asked for" and is matched against an unset options.renderer.
        const int none = -1;
        const int gpu = int(AppOptions::Renderer::Gpu);
        QTest::newRow("simulated") << QStringList{"--simulate", "--sim-group", "3", "--route", "/detail"}
                                   << true << true << 3 << "/detail" << Theme::System << none;
        // Group 0 is accepted, while 9 below is rejected. Rows that give no group expect the
        // default of 1.
        QTest::newRow("board without a serial service") << QStringList{"--simulate", "--sim-group", "0"}
                                                        << true << true << 0 << "" << Theme::System << none;
        QTest::newRow("group beyond the makes")
            << QStringList{"--sim-group", "9"} << false << false << 9 << "" << Theme::System << none;
        QTest::newRow("group missing")
            << QStringList{"--sim-group"} << false << false << 0 << "" << Theme::System << none;
        QTest::newRow("unknown argument")
            << QStringList{"--bogus"} << false << false << 1 << "" << Theme::System << none;
        QTest::newRow("dark") << QStringList{"--theme", "dark"} << true << false << 1 << "" << Theme::Dark
                              << none;
        QTest::newRow("light") << QStringList{"--theme", "light"} << true << false << 1 << "" << Theme::Light
                               << none;
        QTest::newRow("unknown theme")
            << QStringList{"--theme", "purple"} << false << false << 1 << "" << Theme::System << none;
        QTest::newRow("theme missing")
            << QStringList{"--theme"} << false << false << 1 << "" << Theme::System << none;
        QTest::newRow("gpu") << QStringList{"--renderer", "gpu"} << true << false << 1 << "" << Theme::System
                             << gpu;
        QTest::newRow("unknown renderer")
            << QStringList{"--renderer", "vulkan"} << false << false << 1 << "" << Theme::System << none;
        QTest::newRow("faults") << QStringList{"--simulate", "--sim-fault", "write-reverts", "--sim-fault",
                                               "notifications-refused"}
                                << true << true << 1 << "" << Theme::System << none;
        QTest::newRow("unknown fault") << QStringList{"--simulate", "--sim-fault", "write-lost"} << false
                                       << true << 1 << "" << Theme::System << none;
        QTest::newRow("fault missing")
            << QStringList{"--simulate", "--sim-fault"} << false << true << 1 << "" << Theme::System << none;
        QTest::newRow("scenario") << QStringList{"--simulate", "--sim-scenario", "flaky-link"} << true << true
                                  << 1 << "" << Theme::System << none;
        QTest::newRow("unknown scenario") << QStringList{"--simulate", "--sim-scenario", "meltdown"} << false
                                          << true << 1 << "" << Theme::System << none;
        QTest::newRow("packs") << QStringList{"--simulate", "--sim-packs", "3"} << true << true << 1 << ""
                               << Theme::System << none;
        QTest::newRow("packs beyond the bank") << QStringList{"--simulate", "--sim-packs", "9"} << false
                                               << true << 1 << "" << Theme::System << none;
        QTest::newRow("packs missing")
            << QStringList{"--simulate", "--sim-packs"} << false << true << 1 << "" << Theme::System << none;
        QTest::newRow("adapter") << QStringList{"--adapter", "hci1"} << true << false << 1 << ""
                                 << Theme::System << none;
        QTest::newRow("adapter missing")
            << QStringList{"--adapter"} << false << false << 1 << "" << Theme::System << none;
        QTest::newRow("help") << QStringList{"--help"} << true << false << 1 << "" << Theme::System << none;
        QTest::newRow("a week of history") << QStringList{"--simulate", "--sim-history", "7d"} << true << true
                                           << 1 << "" << Theme::System << none;
        // Bad values, and a generated past meant for the in-memory history only.
        for (const QStringList &wrong :
             {QStringList{"--simulate", "--sim-history", "7"},
              QStringList{"--simulate", "--sim-history", "0d"},
              QStringList{"--simulate", "--sim-history", "61d"}, QStringList{"--simulate", "--sim-history"},
              QStringList{"--sim-history", "7d"},
              QStringList{"--simulate", "--sim-history", "7d", "--history-file", "h.sqlite"}})
            QTest::newRow(qPrintable(wrong.join(u' ')))
                << wrong << false << true << 1 << "" << Theme::System << none;
    }
    void options()
    {
        QFETCH(QStringList, arguments);
        QFETCH(bool, valid);
        QFETCH(bool, simulate);
        QFETCH(int, simGroup);
        QFETCH(QString, route);
        QFETCH(AppOptions::Theme, theme);
        QFETCH(int, renderer);
        const AppOptions options = parseAppOptions(arguments);
        // Validity is read solely from whether error is empty.
        QCOMPARE(options.error.isEmpty(), valid);
        if (!valid) {
            // For a bad value of these options, the message must name the accepted values, so each
            // check looks for that list.
            if (arguments.contains("--sim-fault"))
                QVERIFY2(options.error.contains("known: write-refused, write-ignores-one"),
                         qPrintable(options.error));
            if (arguments.contains("--sim-scenario"))
                QVERIFY2(options.error.contains("known: cell-overvoltage, overheat, protection, flaky-link"),
                         qPrintable(options.error));
            if (arguments.contains("--sim-packs"))
                QCOMPARE(options.error, "--sim-packs takes a number from 1 to 8");
            if (arguments.contains("--sim-history"))
                QVERIFY2(options.error.startsWith("--sim-history "), qPrintable(options.error));
            return;
        }
        QCOMPARE(options.simulate, simulate);
        QCOMPARE(options.simGroup, simGroup);
        // The only valid --sim-packs row passes 3, so the count is 3 with the option and 1 without
        // it.
        QCOMPARE(options.simPacks, arguments.contains("--sim-packs") ? 3 : 1);
        QCOMPARE(options.initialRoute, route);
        QVERIFY(options.theme == theme);
        QCOMPARE(options.renderer ? int(*options.renderer) : -1, renderer);
        QCOMPARE(options.simScenario.has_value(), arguments.contains("--sim-scenario"));
        if (options.simScenario)
            QVERIFY(*options.simScenario == SimulationScenario::FlakyLink);
        // Likewise, 7d is the only valid history value and gives 7 days; without the option the
        // count is 0.
        QCOMPARE(options.simHistoryDays, arguments.contains("--sim-history") ? 7 : 0);
        QCOMPARE(options.help, arguments.contains("--help"));
        QCOMPARE(options.adapter,
                 arguments.contains("--adapter") ? std::optional<QString>("hci1") : std::nullopt);
        // The faults must come back in the order they were given on the command line.
        if (arguments.contains("--sim-fault"))
            QCOMPARE(options.simFaults, QList<SimulationFault>({SimulationFault::WriteReverts,
                                                                SimulationFault::NotificationsRefused}));
    }

    // The window takes the simulated bridge's MTU and behaviours as ohmtrail-cli does.
    void simulatedBridgeOptions()
    {
        // Two --sim-bridge options accumulate in order, and --sim-mtu sets simMtu, which stays
        // unset when the option is absent. The value 22 falls just below the accepted 23 to 517
        // range.
        const AppOptions options = parseAppOptions(
            {"--simulate", "--sim-mtu", "23", "--sim-bridge", "noise", "--sim-bridge", "lost-piece"});
        QCOMPARE(options.error, QString());
        QCOMPARE(options.simMtu, std::optional<int>(23));
        QCOMPARE(options.simBridges, (QList{SimulationBridge::Noise, SimulationBridge::LostPiece}));
        QCOMPARE(parseAppOptions({"--simulate"}).simMtu, std::nullopt);
        QCOMPARE(parseAppOptions({"--simulate", "--sim-mtu", "22"}).error,
                 "--sim-mtu takes a number from 23 to 517");
        QCOMPARE(parseAppOptions({"--simulate", "--sim-bridge", "lossy"}).error,
                 "unknown --sim-bridge 'lossy'; known: pieces-delayed, coalesced, noise, lost-piece");
    }

    // Software unless the command line or the environment names a scene graph; the command line wins.
    void rendererChoice()
    {
        using R = AppOptions::Renderer;
        // A default AppOptions asks for no renderer.
        const AppOptions none;
        AppOptions gpu;
        gpu.renderer = R::Gpu;
        AppOptions software;
        software.renderer = R::Software;
        // The second argument says whether the environment names a scene graph. With nothing on
        // the command line, false gives Software and true gives nothing, which leaves the
        // environment's choice in force. A renderer given on the command line is returned either
        // way.
        QVERIFY(rendererToRequest(none, false) == R::Software);
        QVERIFY(!rendererToRequest(none, true));
        QVERIFY(rendererToRequest(gpu, false) == R::Gpu);
        QVERIFY(rendererToRequest(gpu, true) == R::Gpu);
        QVERIFY(rendererToRequest(software, true) == R::Software);
    }
};

// Runs the tests under a QCoreApplication, with no GUI.
QTEST_GUILESS_MAIN(TstAppStartup)
#include "tst_app_startup.moc"
