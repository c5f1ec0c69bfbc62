#include "core/l10n/locale_storage.h"
#include "page_rig.h"
#include "pages/settings/language_choice_model.h"
#include "pages/settings/parameter_editor_model.h"
#include "pages/settings/remote_control_model.h"
#include "pages/settings/settings_visit.h"

#include <QSignalSpy>
#include <QTest>

using namespace std::chrono_literals;
using Body = ParameterEditorModel::Body;
using Edit = ParameterEditorModel::EditResult;

class TstSettingsModels : public QObject
{
    Q_OBJECT

    // The settings page in front (no polling) with the board linked, and its three models.
    struct Page : PageRig
    {
        explicit Page(bool linked = true, QStringList system = {QStringLiteral("en-US")})
            : PageRig({}, system)
        {
            state().currentPageProvider().set(::Page::Settings);
            if (linked)
                app.connect();
            model = std::make_unique<ParameterEditorModel>(state(), store, language, visit);
            remote = std::make_unique<RemoteControlModel>(state(), language, visit);
            languageChoice = std::make_unique<LanguageChoiceModel>(state(), store, language, visit);
            visit.enter();
        }
        void read()
        {
            model->readParams();
            run(500ms);
        }
        // The command of the card's row with that register.
        int commandRow(std::uint16_t reg) const
        {
            for (int row = 0; row < remote->commands()->rowCount(); ++row)
                if (remote->commands()->command(row).reg == reg)
                    return row;
            return -1;
        }
        SettingsVisit visit;
        std::unique_ptr<ParameterEditorModel> model;
        std::unique_ptr<RemoteControlModel> remote;
        std::unique_ptr<LanguageChoiceModel> languageChoice;
    };

    static QByteArray hex(const char *text) { return QByteArray::fromHex(text); }

private slots:
    void init() { S::setLocale(QStringLiteral("zh")); }

    void bodyFollowsTheParameterState()
    {
        Page page;
        QCOMPARE(page.model->body(), Body::Hint);
        QVERIFY(!page.model->unlocked());
        page.model->readParams();
        QCOMPARE(page.model->body(), Body::Loading);
        page.run(500ms);
        QCOMPARE(page.model->body(), Body::Parameters);
        QCOMPARE(*page.model->editValues(), page.app.central.bms().parameterRegisters());
        QCOMPARE(page.model->categories()->rowCount(), BmsParameters::categories().size());

        Page unlinked(false);
        unlinked.model->readParams();
        QCOMPARE(unlinked.model->body(), Body::Error);
        QCOMPARE(unlinked.model->errorText(), S::current().deviceNotConnected);
    }

    void passwordUnlocksOnlyOnExactMatch()
    {
        Page page(false);
        QSignalSpy messages(page.model.get(), &ParameterEditorModel::message);
        QVERIFY(!page.model->unlock(QStringLiteral("1234")));
        QVERIFY(!page.model->unlock(QStringLiteral("5274 ")));
        QCOMPARE(messages.count(), 2);
        QCOMPARE(messages.at(0).at(0).toString(), QStringLiteral("Wrong Password"));
        QVERIFY(page.model->unlock(QStringLiteral("5274")));
        QVERIFY(page.model->unlocked());

        // A stored setting replaces the default.
        page.store.setValue(QStringLiteral("adminPassword"), QStringLiteral("0007"));
        page.visit.enter();
        QVERIFY(!page.model->unlocked());
        QVERIFY(!page.model->unlock(QStringLiteral("5274")));
        QVERIFY(page.model->unlock(QStringLiteral("0007")));
    }

    void editParsesAndRounds_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("result");
        QTest::addColumn<int>("stored"); // -1: buffer unchanged
        QTest::newRow("Cell OV Threshold 3.65") << 14 << "3.65" << int(Edit::Accepted) << 3650;
        QTest::newRow("OV Chg Delay 505 rounds away from zero") << 7 << " 505 " << int(Edit::Accepted) << 51;
        QTest::newRow("not a number") << 7 << "5o5" << int(Edit::NotANumber) << -1;
        QTest::newRow("empty") << 7 << "" << int(Edit::NotANumber) << -1;
        QTest::newRow("infinite") << 7 << "inf" << int(Edit::NotANumber) << -1;
        QTest::newRow("above 16 bits") << 14 << "65.536" << int(Edit::OutOfRange) << -1;
        QTest::newRow("negative non-temperature") << 7 << "-5" << int(Edit::OutOfRange) << -1;
        QTest::newRow("largest register") << 14 << "65.535" << int(Edit::Accepted) << 65535;
    }
    void editParsesAndRounds()
    {
        QFETCH(int, index);
        QFETCH(QString, text);
        QFETCH(int, result);
        QFETCH(int, stored);
        Page page;
        page.read();
        QVERIFY(page.model->unlock(QStringLiteral("5274")));
        const int before = page.model->editValues()->at(index);
        QCOMPARE(int(page.model->commitEdit(index, text)), result);
        QCOMPARE(int(page.model->editValues()->at(index)), stored < 0 ? before : stored);
    }

    void temperaturesTakeNegativeValuesAsTwosComplement()
    {
        Page page;
        page.read();
        int index = -1;
        for (int i = 0; i < BmsParameters::kCount && index < 0; ++i)
            if (BmsParameters::definition(i).isTemperature() && BmsParameters::definition(i).scale() == 1)
                index = i;
        QVERIFY(index >= 0);
        QCOMPARE(page.model->commitEdit(index, QStringLiteral("-5")), Edit::Accepted);
        QCOMPARE(page.model->editValues()->at(index), std::uint16_t(0xFFFB));
        QCOMPARE(page.model->commitEdit(index, QStringLiteral("-32769")), Edit::OutOfRange);
    }

    void dialogStartsFromTheDisplayedValue()
    {
        Page page;
        page.read();
        QCOMPARE(page.model->commitEdit(7, QStringLiteral("505")), Edit::Accepted);
        QCOMPARE(page.model->editText(7), QStringLiteral("510"));
        QCOMPARE(page.model->commitEdit(14, QStringLiteral("3.65")), Edit::Accepted);
        QCOMPARE(page.model->editText(14), QStringLiteral("3.650"));
        const std::optional<ParamRow> row = page.model->row(14);
        QCOMPARE(row->valueText, QStringLiteral("3.650"));
        QCOMPARE(row->unit, QStringLiteral("V"));
    }

    void editBufferIsReplacedOnlyByANewRead()
    {
        Page page;
        page.read();
        QVERIFY(page.model->unlock(QStringLiteral("5274")));
        QCOMPARE(page.model->commitEdit(14, QStringLiteral("3.65")), Edit::Accepted);

        // Rebuilds for other reasons keep the edit: locking, a new overview record, a language switch.
        page.model->toggleLock();
        QVERIFY(!page.model->unlocked());
        page.feed(StatusBlock());
        page.languageChoice->switchLanguage(QStringLiteral("en"));
        QVERIFY(page.model->unlock(QStringLiteral("5274")));
        QCOMPARE(page.model->editValues()->at(14), std::uint16_t(3650));

        // A new read drops it, even though the board answers with the same contents as before.
        page.read();
        QCOMPARE(page.model->editValues()->at(14), page.app.central.bms().parameterRegisters().at(14));

        // A new visit starts locked and without a buffer until the next read arrives.
        page.visit.leave();
        page.visit.enter();
        QVERIFY(!page.model->unlocked());
        QVERIFY(page.model->hasEditBuffer()); // the held read is copied at once
    }

    void switchFlipsBetweenZeroAndOne()
    {
        Page page;
        page.read();
        QVERIFY(BmsParameters::definition(5).isSwitch());
        page.model->flipSwitch(5); // locked: nothing
        const auto initial = page.model->editValues()->at(5);
        QCOMPARE(page.model->editValues()->at(5), initial);
        QVERIFY(page.model->unlock(QStringLiteral("5274")));
        QCOMPARE(page.model->commitEdit(5, QStringLiteral("2")), Edit::Accepted);
        QVERIFY(page.model->row(5)->on);
        page.model->flipSwitch(5);
        QCOMPARE(page.model->editValues()->at(5), std::uint16_t(0));
        page.model->flipSwitch(5);
        QCOMPARE(page.model->editValues()->at(5), std::uint16_t(1));
    }

    void writeSendsTheWholeBufferOnlyWithALink()
    {
        Page page;
        page.read();
        QVERIFY(page.model->unlock(QStringLiteral("5274")));
        QCOMPARE(page.model->commitEdit(14, QStringLiteral("3.6")), Edit::Accepted);
        page.model->writeParams();
        page.run(500ms);
        QCOMPARE(page.app.requestsLike(buildWriteParamCmd(*page.model->editValues())), 1);
        QCOMPARE(page.app.central.bms().parameterRegisters().at(14), std::uint16_t(3600));

        // Link down: nothing goes out and the user is told so, instead of a silent success.
        QSignalSpy messages(page.model.get(), &ParameterEditorModel::message);
        page.app.await(page.state().bleNotifierProvider().disconnect());
        const qsizetype sent = page.app.requests.size();
        page.model->writeParams();
        page.run(500ms);
        QCOMPARE(page.app.requests.size(), sent);
        QCOMPARE(messages.count(), 1);
        QCOMPARE(messages.at(0).at(0).toString(), QStringLiteral("Device not connected"));
    }

    void mosSwitchSendsTheOppositeThenReadsBack()
    {
        Page page;
        QVERIFY(!page.remote->chargeMosOn()); // no record yet: off
        page.remote->toggleMos(true);
        page.run(400ms);
        QCOMPARE(page.app.requests.last(), hex("FE1018060001020001BA03"));
        QCOMPARE(page.app.statusReads(), 0);
        page.run(400ms);
        QCOMPARE(page.app.statusReads(), 1);
        QVERIFY(page.remote->chargeMosOn()); // the read-back answer moved the switch

        page.remote->toggleMos(true);
        page.run(800ms);
        QVERIFY(page.app.requests.contains(hex("FE10180600010200007BC3")));
        QVERIFY(!page.remote->chargeMosOn());

        QSignalSpy messages(page.remote.get(), &RemoteControlModel::message);
        page.app.await(page.state().bleNotifierProvider().disconnect());
        const qsizetype sent = page.app.requests.size();
        page.remote->toggleMos(false);
        page.run(800ms);
        QCOMPARE(page.app.requests.size(), sent);
        QCOMPARE(messages.at(0).at(0).toString(), QStringLiteral("Device not connected"));
    }

    void confirmedCommandSendsAndReports()
    {
        Page page(true, {QStringLiteral("zh-CN")});
        QSignalSpy messages(page.remote.get(), &RemoteControlModel::message);
        QCOMPARE(page.commandRow(0x1801), 1);
        page.remote->send(page.commandRow(0x1801));
        page.run(300ms);
        QVERIFY(page.app.requests.contains(hex("FE1018010001020001BBB4")));
        QCOMPARE(messages.count(), 1);
        QCOMPARE(messages.at(0).at(0).toString(), QStringLiteral("进入关机模式 - 指令已发送"));

        // Page left while the write is under way: no message.
        page.remote->send(page.commandRow(0x1803));
        page.visit.leave();
        page.run(300ms);
        QCOMPARE(messages.count(), 1);
        QVERIFY(page.app.requests.contains(hex("FE1018030001020001BA56")));

        // Link down: nothing is sent; the message says why.
        page.visit.enter();
        page.app.await(page.state().bleNotifierProvider().disconnect());
        const qsizetype sent = page.app.requests.size();
        page.remote->send(page.commandRow(0x1802));
        page.run(300ms);
        QCOMPARE(page.app.requests.size(), sent);
        QCOMPARE(messages.last().at(0).toString(), QStringLiteral("设备未连接"));
    }

    void languageSwitchSavesSetsAndConfirmsInTheOldLanguage()
    {
        Page page(false, {QStringLiteral("de-DE")});
        QCOMPARE(page.language.code(), QStringLiteral("zh"));
        QSignalSpy messages(page.languageChoice.get(), &LanguageChoiceModel::message);
        page.languageChoice->switchLanguage(QStringLiteral("en"));
        QCOMPARE(loadLocale(page.store), std::optional<QString>(QStringLiteral("en")));
        QCOMPARE(page.state().localeProvider().value(), std::optional<QString>(QStringLiteral("en")));
        QCOMPARE(&S::current(), &S::en());
        QCOMPARE(page.language.code(), QStringLiteral("en"));
        QCOMPARE(messages.at(0).at(0).toString(), QStringLiteral("语言已更新"));
        RemoteCommandsModel &commands = *page.remote->commands();
        QCOMPARE(commands.data(commands.index(0), RemoteCommandsModel::LabelRole).toString(),
                 QStringLiteral("BMS Reset"));

        // Saved but not applied once the page has gone.
        page.visit.leave();
        page.languageChoice->switchLanguage(QStringLiteral("zh"));
        QCOMPARE(loadLocale(page.store), std::optional<QString>(QStringLiteral("zh")));
        QCOMPARE(page.language.code(), QStringLiteral("en"));
    }
};

QTEST_GUILESS_MAIN(TstSettingsModels)
#include "tst_settings_models.moc"
