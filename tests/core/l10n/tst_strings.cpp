/*
 * Tests the localized string tables. S::of() and S::setLocale() pick the English table only for
 * the exact code "en" and Chinese otherwise. startLanguage() chooses the language at startup from
 * a saved code and the languages found in the environment. loadLocale() and saveLocale() keep the
 * chosen code in a key-value store. The tests use S::en() and S::zh() to check table contents
 * directly, apart from the current language.
 */
#include "core/l10n/locale_storage.h"
#include "core/l10n/start_language.h"
#include "core/l10n/strings.h"
#include "core/storage/memory_key_value_store.h"

#include <QTest>

class TestStrings : public QObject
{
    Q_OBJECT

    // S::current() as the program found it, before any test switched the language.
    const S *m_initial = nullptr;

private slots:
    // initTestCase runs before every other slot, so this catches the language before
    // instanceByLanguageCode switches it.
    void initTestCase() { m_initial = &S::current(); }

    void startsInChinese() { QCOMPARE(m_initial, &S::zh()); }

    // Only the exact code "en" selects English: region variants, unknown codes and the empty
    // string all give Chinese.
    void instanceByLanguageCode_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<bool>("english");
        QTest::newRow("en") << "en" << true;
        QTest::newRow("zh") << "zh" << false;
        QTest::newRow("unsupported falls back to Chinese") << "de" << false;
        QTest::newRow("region variants are not English") << "en_US" << false;
        QTest::newRow("empty") << "" << false;
    }

    void instanceByLanguageCode()
    {
        QFETCH(QString, code);
        QFETCH(bool, english);
        const S *expected = english ? &S::en() : &S::zh();
        QCOMPARE(&S::of(code), expected);
        S::setLocale(code);
        QCOMPARE(&S::current(), expected);
    }

    // The one rule both programs start by. Environment cells are "NAME=value" pairs.
    void startLanguageRule_data()
    {
        // A saved code wins only if it is supported; otherwise the environment decides, and
        // Chinese is the default.
        QTest::addColumn<QString>("saved"); // empty: nothing saved
        QTest::addColumn<QStringList>("environment");
        QTest::addColumn<QString>("language");
        const QStringList english{"LANG=en_US.UTF-8"};
        QTest::newRow("saved en beats a Chinese system") << "en" << QStringList{"LANG=zh_CN.UTF-8"} << "en";
        QTest::newRow("saved zh beats an English system") << "zh" << english << "zh";
        QTest::newRow("unsupported saved code: the system decides") << "fr" << english << "en";
        QTest::newRow("LANG en_*") << "" << english << "en";
        QTest::newRow("LANG zh_*") << "" << QStringList{"LANG=zh_TW.UTF-8"} << "zh";
        QTest::newRow("LANG other") << "" << QStringList{"LANG=de_DE.UTF-8"} << "zh";
        QTest::newRow("LANG C.UTF-8") << "" << QStringList{"LANG=C.UTF-8"} << "zh";
        QTest::newRow("LANG POSIX") << "" << QStringList{"LANG=POSIX"} << "zh";
        QTest::newRow("nothing set") << "" << QStringList{} << "zh";
        QTest::newRow("LC_ALL beats LANG")
            << "" << QStringList{"LANG=zh_CN.UTF-8", "LC_ALL=en_GB.UTF-8"} << "en";
        // A service's or a test's LC_ALL=C chooses no language: LANG still does.
        QTest::newRow("LC_ALL=C leaves it to LANG")
            << "" << QStringList{"LANG=en_US.UTF-8", "LC_ALL=C.UTF-8"} << "en";
        // C and POSIX values name no language, so with nothing else set the default Chinese
        // stands.
        QTest::newRow("all C") << "" << QStringList{"LANG=C.UTF-8", "LC_ALL=C.UTF-8"} << "zh";
        QTest::newRow("LC_MESSAGES beats LANG")
            << "" << QStringList{"LANG=zh_CN.UTF-8", "LC_MESSAGES=en_US.UTF-8"} << "en";
        QTest::newRow("LC_ALL beats LC_MESSAGES")
            << "" << QStringList{"LC_MESSAGES=en_US.UTF-8", "LC_ALL=zh_CN.UTF-8"} << "zh";
        // An empty variable counts as unset, which lets LANG decide.
        QTest::newRow("empty LC_ALL is unset") << "" << QStringList{"LC_ALL=", "LANG=en_US"} << "en";
        // LANGUAGE entries are tried in order and unsupported ones skipped: fr is passed over and
        // en_GB gives English, ahead of LANG.
        QTest::newRow("LANGUAGE list first")
            << "" << QStringList{"LANG=de_DE.UTF-8", "LANGUAGE=fr:en_GB:zh"} << "en";
        // With a C locale, LANGUAGE is not consulted, so the result is the default.
        QTest::newRow("LANGUAGE ignored under C") << "" << QStringList{"LANG=C", "LANGUAGE=en"} << "zh";
    }
    void startLanguageRule()
    {
        QFETCH(QString, saved);
        QFETCH(QStringList, environment);
        QFETCH(QString, language);
        // Stands in for the process environment. It returns the value after the first '=' of the
        // first cell with that name, and nullopt if there is none. "LC_ALL=" therefore yields an
        // empty string, not nullopt.
        const auto lookup = [&](const QString &name) -> std::optional<QString> {
            for (const QString &cell : environment) {
                if (cell.section(u'=', 0, 0) == name)
                    return cell.section(u'=', 1);
            }
            return std::nullopt;
        };
        // An empty saved column becomes nullopt, meaning nothing was saved.
        QCOMPARE(
            startLanguage(saved.isEmpty() ? std::nullopt : std::optional(saved), systemLanguages(lookup)),
            language);
    }

    void tableContents()
    {
        const S &en = S::en();
        const S &zh = S::zh();
        QCOMPARE(en.cancel, QStringLiteral("Cancel"));
        QCOMPARE(zh.settings, QStringLiteral("参数"));
        QCOMPARE(en.off, QStringLiteral("OFF"));
        QCOMPARE(zh.off, QStringLiteral("禁用"));
        QCOMPARE(en.readParamsHint, QStringLiteral("Tap \"Read Params\" to load device parameters"));
        QCOMPARE(zh.readParamsHint, QStringLiteral("点击\"读取参数\"获取设备参数"));
        QCOMPARE(en.cycleUnit, QString());
        QCOMPARE(zh.cycleUnit, QStringLiteral("次"));
        QCOMPARE(en.chinese, QStringLiteral("中文"));
        QCOMPARE(zh.english, QStringLiteral("English"));
        // Both tables have one name per parameter register, 77 each, the same count as the full
        // parameter write.
        QCOMPARE(en.paramNames.size(), 77);
        QCOMPARE(zh.paramNames.size(), 77);
        QCOMPARE(en.paramNames.first(), QStringLiteral("MODBUS Addr"));
        QCOMPARE(zh.paramNames.last(), QStringLiteral("SOC告警解除"));
    }

    // loadLocale gives back exactly what saveLocale stored under "app_locale", even an unsupported
    // code. Choosing a language is left to startLanguage and S::of.
    void savedLanguage()
    {
        MemoryKeyValueStore store;
        QCOMPARE(loadLocale(store), std::nullopt);
        saveLocale(store, QStringLiteral("en"));
        QCOMPARE(loadLocale(store), QStringLiteral("en"));
        QCOMPARE(store.value(QStringLiteral("app_locale")), QStringLiteral("en"));
        saveLocale(store, QStringLiteral("xx")); // stored as given; readers fall back to Chinese
        QCOMPARE(loadLocale(store), QStringLiteral("xx"));
    }
};

QTEST_GUILESS_MAIN(TestStrings)
#include "tst_strings.moc"
