#include "core/l10n/locale_storage.h"
#include "core/l10n/strings.h"
#include "core/storage/memory_key_value_store.h"

#include <QTest>

class TestStrings : public QObject
{
    Q_OBJECT

    // S::current() as the program found it, before any test switched the language.
    const S *m_initial = nullptr;

private slots:
    void initTestCase() { m_initial = &S::current(); }

    void startsInChinese() { QCOMPARE(m_initial, &S::zh()); }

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
        QCOMPARE(en.paramNames.size(), 77);
        QCOMPARE(zh.paramNames.size(), 77);
        QCOMPARE(en.paramNames.first(), QStringLiteral("MODBUS Addr"));
        QCOMPARE(zh.paramNames.last(), QStringLiteral("SOC告警解除"));
    }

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
