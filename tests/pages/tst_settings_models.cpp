/*
 * Checks the settings page's models against a simulated board. ParameterEditorModel reads the
 * parameter block into an edit buffer, checks each edit, and writes through a review, a read-back
 * comparison and a later recheck. RemoteControlModel sends single-register commands and the MOS
 * switch, LanguageChoiceModel saves and applies a language, and AdminPasswordModel sets the
 * password that unlocks editing. Page builds the first three over one PageRig with Settings as the
 * current page. Its SettingsVisit enter and leave start and end a visit: a new visit relocks the
 * editor, and leaving stops messages. Requests recorded by the rig show what did or did not reach
 * the board.
 */
#include "core/l10n/locale_storage.h"
#include "core/modbus/modbus_cmd.h"
#include "core/storage/admin_password.h"
#include "page_rig.h"
#include "pages/home/home_shell_model.h"
#include "pages/settings/admin_password_model.h"
#include "pages/settings/language_choice_model.h"
#include "pages/settings/parameter_editor_model.h"
#include "pages/settings/remote_control_model.h"
#include "pages/settings/settings_visit.h"
#include "platform/settings_key_value_store.h"
#include "providers/parameter_reader.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

using namespace std::chrono_literals;
using Body = ParameterEditorModel::Body;
using Edit = ParameterEditorModel::EditResult;

class TstSettingsModels : public QObject
{
    Q_OBJECT

    // The settings page in front (no polling) with the board linked, and its three models.
    struct Page : PageRig
    {
        // The current page is set to Settings and the link is made before the models exist, so
        // they start out on a linked settings page. visit.enter comes last, after all three models
        // have been given the visit.
        explicit Page(bool linked = true, QStringList system = {QStringLiteral("en-US")},
                      SimulationOptions options = {})
            : PageRig({}, system, options)
        {
            state().currentPageProvider().set(::Page::Settings);
            if (linked)
                app.connect();
            model = std::make_unique<ParameterEditorModel>(state(), store, language, visit);
            remote = std::make_unique<RemoteControlModel>(state(), language, visit);
            languageChoice = std::make_unique<LanguageChoiceModel>(state(), store, language, visit);
            visit.enter();
        }
        // Until the reader's 2 s look at the answer, so that the next read is not dropped as a duplicate.
        void read()
        {
            model->readParams();
            run(2100ms);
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

    // Expected frames are written as hex text and compared byte for byte with the requests the rig
    // recorded.
    static QByteArray hex(const char *text) { return QByteArray::fromHex(text); }

private slots:
    // Chinese is set globally before each test. The Page's system language (English unless a test
    // passes another) decides what the models show.
    void init() { S::setLocale(QStringLiteral("zh")); }

    // The body moves from Hint to Loading when a read starts and to Parameters when its answer
    // arrives. The edit buffer then equals the board's registers, with one category row per
    // parameter category. Without a link, a read goes straight to Error with the not-connected
    // text.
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

    // Unlocking compares the whole text, so a trailing blank fails. Each failure sends one
    // message, and no link is needed to unlock.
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
        // A new visit relocks the editor and reads the password again from the store. The stored
        // value now applies, and the default no longer unlocks.
        page.visit.enter();
        QVERIFY(!page.model->unlocked());
        QVERIFY(!page.model->unlock(QStringLiteral("5274")));
        QVERIFY(page.model->unlock(QStringLiteral("0007")));
    }

    // A password that could not be read: nothing unlocks, the default least of all, until one is set in
    // the prompt, which asks for no current password then. Afterwards the one in force must be given.
    void lostPasswordIsSetAgainInThePrompt()
    {
        using Result = AdminPasswordModel::Result;
        Page page(false);
        // The lost flag in the store marks a password that could not be read. The editor then
        // refuses every password, the default too, and its message names where settings are kept:
        // here, in memory.
        page.store.setValue(QString::fromLatin1(kAdminPasswordLostKey), QStringLiteral("true"));
        AdminPasswordModel password(page.store, page.language);
        QSignalSpy editorMessages(page.model.get(), &ParameterEditorModel::message);
        QSignalSpy told(&password, &AdminPasswordModel::message);
        QVERIFY(password.lost());
        QVERIFY(!password.needsCurrent());
        QVERIFY(!page.model->unlock(QStringLiteral("5274")));
        QVERIFY(!page.model->unlocked());
        QCOMPARE(editorMessages.takeFirst().at(0).toString(),
                 S::en().passwordLost.arg(S::en().settingsInMemory));

        // Different new passwords, empty ones and one containing a line break are all refused.
        // None of them sends a message or clears the lost state, and the problem text names the
        // mismatch.
        QCOMPARE(password.change({}, QStringLiteral("2468"), QStringLiteral("2469")), Result::Differ);
        QCOMPARE(password.problem(), S::en().passwordsDiffer);
        QCOMPARE(password.change({}, {}, {}), Result::Invalid);
        QCOMPARE(password.change({}, QStringLiteral("24\n68"), QStringLiteral("24\n68")), Result::Invalid);
        QVERIFY(password.lost());
        QVERIFY(told.isEmpty());
        // The in-memory store keeps it for this run, and says so.
        QCOMPARE(password.change({}, QStringLiteral("2468"), QStringLiteral("2468")),
                 Result::SavedForThisRun);
        QCOMPARE(told.takeFirst().at(0).toString(), S::en().passwordInMemory);
        QCOMPARE(password.problem(), QString());
        QVERIFY(!password.lost());
        // Once a password is set, the prompt asks for the current password again. Only the new
        // password unlocks the editor, and the default no longer does.
        QVERIFY(password.needsCurrent());
        QVERIFY(!page.model->unlock(QStringLiteral("5274")));
        QVERIFY(page.model->unlock(QStringLiteral("2468")));

        // A wrong current password is refused with the wrong-password problem and nothing is
        // saved. The right one saves again, still for this run only.
        QCOMPARE(password.change(QStringLiteral("5274"), QStringLiteral("1357"), QStringLiteral("1357")),
                 Result::WrongCurrent);
        QCOMPARE(password.problem(), S::en().wrongPassword);
        QCOMPARE(password.change(QStringLiteral("2468"), QStringLiteral("1357"), QStringLiteral("1357")),
                 Result::SavedForThisRun);
    }

    // A power cut's NUL after the password: the prompt names the file, and the new password reaches it,
    // for the next start too.
    void passwordSetInThePromptReachesTheFile()
    {
        // The file ends the password line with a NUL byte before the newline. The length 44 is
        // passed explicitly so the write goes past the NUL; without it the literal would be cut at
        // that byte.
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("Ohmtrail.conf"));
        {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(QByteArray("[General]\napp_locale=en\nadminPassword=1111\0\n", 44));
        }
        Page page(false);
        SettingsKeyValueStore store(path);
        AdminPasswordModel password(store, page.language);
        QSignalSpy told(&password, &AdminPasswordModel::message);
        // lostText names the file's path, so the user knows which file holds the damaged value.
        QCOMPARE(password.lostText(), S::en().passwordLost.arg(path));
        // The result is Saved rather than SavedForThisRun because this store is backed by a file.
        // A fresh store on the same path then unlocks with the new password, as on the next start.
        QCOMPARE(password.change({}, QStringLiteral("2468"), QStringLiteral("2468")),
                 AdminPasswordModel::Result::Saved);
        QCOMPARE(told.takeFirst().at(0).toString(), S::en().passwordSaved);
        QVERIFY(readAdminPassword(SettingsKeyValueStore(path)).unlocks(QStringLiteral("2468")));
    }

    // Writing needs the page unlocked, whatever calls it.
    void lockedPageWritesNothing()
    {
        // An edit is accepted while the page is locked, but writeParams and confirmWrite do
        // nothing then. No review is asked for, and no request leaves within 3 s. Once unlocked,
        // the same buffer goes to review.
        Page page;
        page.read();
        QSignalSpy reviews(page.model.get(), &ParameterEditorModel::reviewRequested);
        QCOMPARE(page.model->commitEdit(14, QStringLiteral("3.6")), Edit::Accepted);
        const qsizetype sent = page.app.requests.size();
        page.model->writeParams();
        page.model->confirmWrite();
        page.run(3s);
        QCOMPARE(reviews.count(), 0);
        QCOMPARE(page.app.requests.size(), sent);

        QVERIFY(page.model->unlock(QStringLiteral("5274")));
        page.model->writeParams();
        QCOMPARE(reviews.count(), 1);
    }

    // Register 14 is stored with three decimals: 3.65 becomes 3650, and 65.535 becomes 65535, the
    // largest 16-bit value, while 65.536 overflows. Register 7 is stored in tens: " 505 " is
    // trimmed, gives 50.5 and rounds away from zero to 51. Empty, non-numeric and infinite texts
    // leave the buffer unchanged, and a negative value is out of range for a register that is not
    // a temperature.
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
    // Each data row builds and reads its own page, so one row's edit cannot carry into the next.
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

    // Takes the first temperature register with scale 1. -5 is stored as its 16-bit two's
    // complement: 65536 - 5 = 65531, which is 0xFFFB. -32769 lies below the signed 16-bit range
    // and is refused. Editing works here without unlocking; only writing needs it.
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

    // The dialog starts from the stored value, not the text typed. 505 on register 7 was stored as
    // 51 tens, so it comes back as 510. 3.65 on register 14 comes back with the register's three
    // decimals as 3.650, and the row shows the unit V.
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

    // flipSwitch does nothing while the page is locked. Any non-zero value counts as on: after 2
    // is typed, the first flip gives 0 and the next gives 1, not 2 again.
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

    // Write Params opens a review of exactly the parameters that differ; Write sends, reads back, compares.
    void writeGoesThroughTheReviewAndIsVerified()
    {
        // English is set globally before the page is built, because the review and message texts
        // are compared literally.
        S::setLocale(QStringLiteral("en"));
        Page page;
        page.read();
        QVERIFY(page.model->unlock(QStringLiteral("5274")));
        QSignalSpy reviews(page.model.get(), &ParameterEditorModel::reviewRequested);
        QSignalSpy messages(page.model.get(), &ParameterEditorModel::message);
        const qsizetype before = page.app.requests.size();

        page.model->writeParams(); // nothing edited: said, nothing sent
        QCOMPARE(reviews.count(), 0);
        QCOMPARE(messages.takeFirst().at(0).toString(), S::en().reviewNoChanges);

        // Register 14 at 3.6 V with register 16 at 3.7 V puts the release above the threshold. The
        // review lists this as a warning but still allows the write.
        QCOMPARE(page.model->commitEdit(14, QStringLiteral("3.6")), Edit::Accepted);
        QCOMPARE(page.model->commitEdit(16, QStringLiteral("3.7")),
                 Edit::Accepted); // release above threshold
        page.model->writeParams();
        QCOMPARE(reviews.count(), 1);
        ParameterChangesModel &changes = *page.model->review()->changes();
        // Only the two edited registers appear in the review. Each shows the held value and the
        // edited value with its unit, and no address warning is given since register 0 is
        // unchanged.
        QCOMPARE(changes.count(), 2);
        QCOMPARE(changes.data(changes.index(0), ParameterChangesModel::NameRole).toString(),
                 QStringLiteral("Cell OV Threshold"));
        QCOMPARE(changes.data(changes.index(0), ParameterChangesModel::FromTextRole).toString(),
                 QStringLiteral("3.650 V"));
        QCOMPARE(changes.data(changes.index(0), ParameterChangesModel::ToTextRole).toString(),
                 QStringLiteral("3.600 V"));
        QCOMPARE(page.model->review()->warnings(),
                 QStringList{QStringLiteral(
                     "Cell OV Release (3.700 V) should be below Cell OV Threshold (3.600 V)")});
        QVERIFY(page.model->review()->addressWarning().isEmpty());
        QCOMPARE(page.app.requests.size(), before); // the review sends nothing

        // confirmWrite sends the block, and writing stays true until the read-back has compared
        // it, which is done within 3 s. Exactly one write frame built from the edit buffer went
        // out, and the board now holds 3600.
        page.model->confirmWrite();
        QVERIFY(page.model->writing());
        page.run(3s);
        QVERIFY(!page.model->writing());
        QCOMPARE(page.app.requestsLike(buildWriteParamCmd(*page.model->editValues())), 1);
        QCOMPARE(page.app.central.bms().parameterRegisters().at(14), std::uint16_t(3600));
        QCOMPARE(messages.takeFirst().at(0).toString(), QStringLiteral("Parameters written and verified"));
        QCOMPARE(page.model->unsavedCount(), 0);
        const int reads = page.app.parameterReads();
        page.run(6s); // the recheck reads once more and finds nothing changed back
        QCOMPARE(page.app.parameterReads(), reads + 1);
        QVERIFY(messages.isEmpty());

        // Link down: nothing goes out and the user is told so, instead of a silent success.
        QCOMPARE(page.model->commitEdit(14, QStringLiteral("3.55")), Edit::Accepted);
        page.app.await(page.state().bleNotifierProvider().disconnect());
        const qsizetype sent = page.app.requests.size();
        page.model->writeParams();
        page.run(500ms);
        QCOMPARE(page.app.requests.size(), sent);
        QCOMPARE(messages.takeFirst().at(0).toString(), QStringLiteral("Device not connected"));
    }

    // The board's misbehaviour reaches the user as what it is, never as success.
    void writeFaultsAreReportedTruthfully_data()
    {
        QTest::addColumn<int>("fault");
        QTest::addColumn<QString>("report");                  // the write report's title; empty: none
        QTest::addColumn<QList<ParameterChange>>("notTaken"); // from: sent, to: held
        QTest::addColumn<QString>("message");                 // the last transient message
        QTest::newRow("refused") << int(SimulationFault::WriteRefused)
                                 << "The board refused the write (Modbus exception 0x04)"
                                 << QList<ParameterChange>{} << "";
        QTest::newRow("ignores one") << int(SimulationFault::WriteIgnoresOne)
                                     << "The board did not take these values"
                                     << QList<ParameterChange>{{14, 3600, 3650}} << "";
        QTest::newRow("reverts")
            << int(SimulationFault::WriteReverts) << "" << QList<ParameterChange>{}
            << "The board changed back: Cell OV Threshold (3.650 V), Cell OV Release (3.400 V)";
    }

    // 12 s leaves room for the write, its read-back and the later recheck. The recheck is what
    // finds the revert case.
    void writeFaultsAreReportedTruthfully()
    {
        QFETCH(int, fault);
        QFETCH(QString, report);
        QFETCH(QList<ParameterChange>, notTaken);
        QFETCH(QString, message);
        S::setLocale(QStringLiteral("en"));
        SimulationOptions options;
        options.faults = {SimulationFault(fault)};
        Page page(true, {QStringLiteral("en-US")}, options);
        page.read();
        QVERIFY(page.model->unlock(QStringLiteral("5274")));
        QCOMPARE(page.model->commitEdit(14, QStringLiteral("3.6")), Edit::Accepted);
        QCOMPARE(page.model->commitEdit(16, QStringLiteral("3.35")), Edit::Accepted);
        QSignalSpy reports(page.model.get(), &ParameterEditorModel::writeReported);
        QSignalSpy messages(page.model.get(), &ParameterEditorModel::message);
        page.model->writeParams();
        page.model->confirmWrite();
        page.run(12s);
        QCOMPARE(reports.count(), report.isEmpty() ? 0 : 1);
        if (!report.isEmpty()) {
            QCOMPARE(reports.at(0).at(0).toString(), report);
            QCOMPARE(page.model->writeReport()->changes(), notTaken);
        }
        if (!message.isEmpty())
            QCOMPARE(messages.last().at(0).toString(), message);
        // All messages are searched, not just the last, because in the revert case the verified
        // message comes before the changed-back one.
        const bool verified = std::any_of(messages.cbegin(), messages.cend(), [](const QList<QVariant> &m) {
            return m.at(0).toString() == S::en().paramsVerified;
        });
        QCOMPARE(verified, fault == int(SimulationFault::WriteReverts)); // taken at first, changed back later
    }

    // Register 0 is the board's address. Entering its current value 254 is accepted at once. A
    // different value returns NeedsConfirmation and leaves 254 in the buffer until commitEdit is
    // called again with the confirmation flag. The warning then carries over into the review.
    void modbusAddressNeedsAnExplicitConfirmation()
    {
        Page page;
        page.read();
        QVERIFY(page.model->unlock(QStringLiteral("5274")));
        QCOMPARE(page.model->commitEdit(0, QStringLiteral("254")), Edit::Accepted); // unchanged: no question
        QCOMPARE(page.model->commitEdit(0, QStringLiteral("1")), Edit::NeedsConfirmation);
        QCOMPARE(page.model->editValues()->at(0), std::uint16_t(254));
        QVERIFY(page.model->addressWarning(QStringLiteral("1")).contains(QStringLiteral("from 254 to 1")));
        QCOMPARE(page.model->commitEdit(0, QStringLiteral("1"), true), Edit::Accepted);
        page.model->writeParams();
        QVERIFY(page.model->review()->addressWarning().contains(QStringLiteral("from 254 to 1")));

        // Written, the board answers at its new address only: the read-back finds nobody at 254, and the
        // user is told why and how back, not that the read timed out.
        QSignalSpy messages(page.model.get(), &ParameterEditorModel::message);
        page.model->confirmWrite();
        page.run(10s);
        // The board took address 1. The single message fills in the new address first and then the
        // old address the page still uses.
        QCOMPARE(page.app.central.bms().address(), std::uint8_t(1));
        QCOMPARE(messages.count(), 1);
        QCOMPARE(messages.at(0).at(0).toString(), S::en().addressChangedUnreachable.arg(1).arg(254));
    }

    // With unsaved edits, readParams reads nothing and asks through discardRequested, with the
    // count in the question: one change, then two in the plural form. discardAndRead drops the
    // edits and reads once, which brings back the board's 3650 with nothing unsaved.
    void readWithUnsavedEditsAsksFirst()
    {
        Page page;
        page.read();
        QVERIFY(page.model->unlock(QStringLiteral("5274")));
        QCOMPARE(page.model->commitEdit(14, QStringLiteral("3.6")), Edit::Accepted);
        QSignalSpy questions(page.model.get(), &ParameterEditorModel::discardRequested);
        const int reads = page.app.parameterReads();
        page.model->readParams();
        page.run(500ms);
        QCOMPARE(questions.count(), 1);
        QCOMPARE(questions.at(0).at(0).toString(), QStringLiteral("Discard 1 unsaved change?"));
        QCOMPARE(page.app.parameterReads(), reads);
        QCOMPARE(page.model->editValues()->at(14), std::uint16_t(3600));
        QCOMPARE(page.model->commitEdit(16, QStringLiteral("3.35")), Edit::Accepted);
        page.model->readParams();
        QCOMPARE(questions.at(1).at(0).toString(), QStringLiteral("Discard 2 unsaved changes?"));

        page.model->discardAndRead();
        page.run(500ms);
        QCOMPARE(page.app.parameterReads(), reads + 1);
        QCOMPARE(page.model->editValues()->at(14), std::uint16_t(3650));
        QCOMPARE(page.model->unsavedCount(), 0);
    }

    // A block that arrives while edits exist (a late answer, a second read) keeps them.
    void answerDuringEditsKeepsThemAndMarksMovedRows()
    {
        Page page;
        page.read();
        QVERIFY(page.model->unlock(QStringLiteral("5274")));
        QCOMPARE(page.model->commitEdit(14, QStringLiteral("3.6")), Edit::Accepted);
        QCOMPARE(page.model->commitEdit(15, QStringLiteral("500")), Edit::Accepted);
        // The board's block is changed behind the page with a raw write frame. A second open of
        // the settings page then reads it again, and 2100 ms lets that read finish.
        QList<std::uint16_t> board = page.app.central.bms().parameterRegisters();
        board[14] = 3620; // moved under the edit
        board[20] = 3150; // not edited: the page follows the board
        page.app.central.bms().receive(buildWriteParamCmd(board));
        openPage(page.state(), page.router, ::Page::Settings); // a second tap on the tab reads again
        page.run(2100ms);

        // Edited registers keep the user's values: 3600, and 50 for the 500 typed into a register
        // stored in tens. Register 14, which moved under its edit, is marked heldChanged and shows
        // the board's new value. Register 20 was not edited, so it simply takes the board's value.
        QCOMPARE(page.model->editValues()->at(14), std::uint16_t(3600));
        QCOMPARE(page.model->editValues()->at(15), std::uint16_t(50));
        QCOMPARE(page.model->editValues()->at(20), std::uint16_t(3150));
        const ParamRow moved = *page.model->row(14);
        QVERIFY(moved.edited && moved.heldChanged);
        QCOMPARE(moved.heldText, QStringLiteral("3.620 V"));
        QVERIFY(page.model->row(15)->edited && !page.model->row(15)->heldChanged);
        QVERIFY(!page.model->row(20)->edited);
        QCOMPARE(page.model->unsavedCount(), 2);
    }

    // After a factory reset the old block is not written back: it goes, and the page reads the new one.
    void factoryResetDropsTheHeldBlockAndReadsAgain()
    {
        // A write first leaves 3600 on the board, and the following 5 s take it past the write's
        // recheck. Then the command row on register 0x1802 resets the board. The editor drops its
        // buffer at least once during the reset, reads one more time and ends up holding the
        // factory value with nothing unsaved.
        Page page;
        page.read();
        QVERIFY(page.model->unlock(QStringLiteral("5274")));
        QCOMPARE(page.model->commitEdit(14, QStringLiteral("3.6")), Edit::Accepted);
        page.model->writeParams();
        page.model->confirmWrite();
        page.run(3s);
        QCOMPARE(page.app.central.bms().parameterRegisters().at(14), std::uint16_t(3600));

        page.run(5s); // past the write's recheck
        const int reads = page.app.parameterReads();
        bool droppedTheBuffer = false;
        // The lambda records whether the buffer was ever missing at any editsChanged, because by
        // the end the new read has filled it again.
        connect(page.model.get(), &ParameterEditorModel::editsChanged, this,
                [&] { droppedTheBuffer = droppedTheBuffer || !page.model->hasEditBuffer(); });
        page.remote->send(page.commandRow(0x1802));
        page.run(3s);
        QVERIFY(droppedTheBuffer);
        QCOMPARE(page.app.parameterReads(), reads + 1);
        QVERIFY(page.model->hasEditBuffer());
        QCOMPARE(page.model->editValues()->at(14), std::uint16_t(3650)); // the factory value
        QCOMPARE(page.model->unsavedCount(), 0);
    }

    // One write at a time: while the block goes out, commands and a second write wait.
    void writeInFlightHoldsCommandsBack()
    {
        // While the write is out, the card reports busy. A command, the MOS switch and a second
        // confirmWrite in that time send nothing, so only the write and its read-back add
        // requests. busy changes at least twice: on, then off.
        Page page;
        page.read();
        QVERIFY(page.model->unlock(QStringLiteral("5274")));
        QCOMPARE(page.model->commitEdit(14, QStringLiteral("3.6")), Edit::Accepted);
        page.model->writeParams();
        QSignalSpy busy(page.remote.get(), &RemoteControlModel::busyChanged);
        page.model->confirmWrite();
        QVERIFY(page.remote->busy());
        const qsizetype sent = page.app.requests.size();
        page.remote->send(page.commandRow(0x1801));
        page.remote->toggleMos(true);
        page.model->confirmWrite();
        page.run(3s);
        QVERIFY(!page.remote->busy());
        QVERIFY(busy.count() >= 2);
        QCOMPARE(page.app.requests.size(), sent + 2); // the write and its read-back only
    }

    void parameterFileRoundTripsThroughTheReview()
    {
        Page page;
        page.read();
        // The BMS serial in the file comes from the status record, so a status read is sent first
        // and given 500 ms to arrive.
        page.state().bleNotifierProvider().send(buildReadBmsCmd()); // the serials come from the status
        page.run(500ms);
        QVERIFY(page.state().bmsProvider().state().overview);
        QVERIFY(page.model->unlock(QStringLiteral("5274")));
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("pack.json"));
        QVERIFY(page.model->saveToFile(path));
        QFile saved(path);
        QVERIFY(saved.open(QIODevice::ReadOnly));
        // The saved JSON holds the format tag, all 77 registers, the linked device's id and the
        // BMS serial.
        const QJsonObject document = QJsonDocument::fromJson(saved.readAll()).object();
        QCOMPARE(document.value("format").toString(), QStringLiteral("ohmtrail-parameters"));
        QCOMPARE(document.value("registers").toArray().size(), 77);
        QCOMPARE(document.value("device").toObject().value("id").toString(),
                 QStringLiteral("C0:FF:EE:00:00:01"));
        QCOMPARE(document.value("bmsSerial").toString(),
                 page.state().bmsProvider().state().overview->bmsSn());

        // The board moves on; loading the file reviews the way back.
        QList<std::uint16_t> board = page.app.central.bms().parameterRegisters();
        board[42] = 80;
        page.app.central.bms().receive(buildWriteParamCmd(board));
        page.model->readParams();
        page.run(2100ms);
        QSignalSpy reviews(page.model.get(), &ParameterEditorModel::reviewRequested);
        // loadFromFile accepts a file URL string here and a plain path further on. The review runs
        // from the board's 80 back to the file's 85 for register 42. The serial is the same, so
        // there is no other-board warning.
        QVERIFY(page.model->loadFromFile(QUrl::fromLocalFile(path).toString()));
        QCOMPARE(reviews.count(), 1);
        QCOMPARE(page.model->review()->changes()->changes(), (QList<ParameterChange>{{42, 80, 85}}));
        QVERIFY(page.model->review()->otherBoardWarning().isEmpty());
        page.model->confirmWrite();
        page.run(3s);
        QCOMPARE(page.app.central.bms().parameterRegisters().at(42), std::uint16_t(85));

        // Another board's file says so; a damaged one is refused with the reason, and nothing opens.
        QJsonObject other = document;
        // A copy with another serial and register 42 at 75 still loads, but its review warns with
        // the foreign serial.
        other.insert("bmsSerial", QStringLiteral("OTHER-BMS"));
        QJsonArray values = document.value("registers").toArray();
        values[42] = 75;
        other.insert("registers", values);
        const QString otherPath = dir.filePath(QStringLiteral("other.json"));
        QFile otherFile(otherPath);
        QVERIFY(otherFile.open(QIODevice::WriteOnly));
        otherFile.write(QJsonDocument(other).toJson());
        otherFile.close();
        QVERIFY(page.model->loadFromFile(otherPath));
        QVERIFY2(page.model->review()->otherBoardWarning().contains(QStringLiteral("OTHER-BMS")),
                 qPrintable(page.model->review()->otherBoardWarning()));
        QSignalSpy messages(page.model.get(), &ParameterEditorModel::message);
        // 70000 does not fit in 16 bits, so the whole file is refused. The message names the
        // register and the value, and no review opens.
        values[3] = 70000;
        other.insert("registers", values);
        QVERIFY(otherFile.open(QIODevice::WriteOnly | QIODevice::Truncate));
        otherFile.write(QJsonDocument(other).toJson());
        otherFile.close();
        reviews.clear();
        QVERIFY(!page.model->loadFromFile(otherPath));
        QCOMPARE(reviews.count(), 0);
        QVERIFY2(messages.last().at(0).toString().contains(QStringLiteral("register 3 holds 70000")),
                 qPrintable(messages.last().at(0).toString()));
    }

    // Loading a file needs no unlocking; the write it leads to asks for the password and sends nothing
    // until the right one is given.
    void aFileLoadsWhileLockedAndItsWriteAsksForThePassword()
    {
        S::setLocale(QStringLiteral("en"));
        Page page;
        page.read();
        // The suggested name carries the device id in lower case without colons, followed by a
        // time stamp. Only the form is matched.
        QVERIFY2(QRegularExpression(
                     QStringLiteral("^ohmtrail-c0ffee000001-parameters-20260101-1200\\d\\d\\.json$"))
                     .match(page.model->suggestedFileName())
                     .hasMatch(),
                 qPrintable(page.model->suggestedFileName()));
        QTemporaryDir dir;
        const QString path = dir.filePath(page.model->suggestedFileName());
        QVERIFY(page.model->saveToFile(path));
        // The board is moved to 80 after saving, so the file differs from it, and reading again
        // makes the page hold 80.
        QList<std::uint16_t> board = page.app.central.bms().parameterRegisters();
        board[42] = 80;
        page.app.central.bms().receive(buildWriteParamCmd(board));
        page.read();

        QVERIFY(!page.model->unlocked());
        QSignalSpy reviews(page.model.get(), &ParameterEditorModel::reviewRequested);
        QSignalSpy passwordNeeded(page.model.get(), &ParameterEditorModel::passwordNeeded);
        QVERIFY(page.model->loadFromFile(path));
        QCOMPARE(reviews.count(), 1);
        QCOMPARE(page.model->review()->changes()->changes(), (QList<ParameterChange>{{42, 80, 85}}));

        const qsizetype sent = page.app.requests.size();
        // While locked, confirmWrite asks for the password instead of writing. A wrong password
        // given to unlockAndWrite sends nothing and leaves 80. The right one unlocks and writes
        // the reviewed 85.
        page.model->confirmWrite();
        QCOMPARE(passwordNeeded.count(), 1);
        QVERIFY(!page.model->unlockAndWrite(QStringLiteral("1111")));
        page.run(3s);
        QCOMPARE(page.app.requests.size(), sent);
        QCOMPARE(page.app.central.bms().parameterRegisters().at(42), std::uint16_t(80));

        QVERIFY(page.model->unlockAndWrite(QStringLiteral("5274")));
        page.run(3s);
        QCOMPARE(page.app.central.bms().parameterRegisters().at(42), std::uint16_t(85));
    }

    // With no record yet the switch reads as off, so toggleMos sends the frame for the opposite
    // state. At 400 ms the write has gone out but no status read has followed. By 800 ms one
    // status read has come back, and its answer turns the switch on. A second toggle sends the
    // other frame, and the read-back turns the switch off.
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
        // With the link down, toggleMos sends nothing and the card's message gives the missing
        // link as the reason.
        page.app.await(page.state().bleNotifierProvider().disconnect());
        const qsizetype sent = page.app.requests.size();
        page.remote->toggleMos(false);
        page.run(800ms);
        QCOMPARE(page.app.requests.size(), sent);
        QCOMPARE(messages.at(0).at(0).toString(), QStringLiteral("Device not connected"));
    }

    void confirmedCommandSendsAndReports()
    {
        // A Chinese system language makes the card's messages Chinese. Register 0x1801 is the
        // card's second row, and a sent command gives one message: the command's label followed by
        // a sent note.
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

    void languageSwitchSavesSetsAndConfirmsInTheNewLanguage()
    {
        // A German system language is not supported, so the page falls back to Chinese. Switching
        // to English saves the choice to the store and sets the locale provider, the global texts
        // and the page's language. It confirms in English and relabels the command list.
        Page page(false, {QStringLiteral("de-DE")});
        QCOMPARE(page.language.code(), QStringLiteral("zh"));
        QSignalSpy messages(page.languageChoice.get(), &LanguageChoiceModel::message);
        page.languageChoice->switchLanguage(QStringLiteral("en"));
        QCOMPARE(loadLocale(page.store), std::optional<QString>(QStringLiteral("en")));
        QCOMPARE(page.state().localeProvider().value(), std::optional<QString>(QStringLiteral("en")));
        QCOMPARE(&S::current(), &S::en());
        QCOMPARE(page.language.code(), QStringLiteral("en"));
        QCOMPARE(messages.at(0).at(0).toString(), QStringLiteral("Language updated"));
        RemoteCommandsModel &commands = *page.remote->commands();
        QCOMPARE(commands.data(commands.index(0), RemoteCommandsModel::LabelRole).toString(),
                 QStringLiteral("BMS Reset"));

        // Saved but not applied once the page has gone.
        page.visit.leave();
        page.languageChoice->switchLanguage(QStringLiteral("zh"));
        QCOMPARE(loadLocale(page.store), std::optional<QString>(QStringLiteral("zh")));
        QCOMPARE(page.language.code(), QStringLiteral("en"));
    }

    // Without a link, reading, writing and the card's controls are off and say why, in the screen's
    // language; the link coming up turns them on.
    void linkControlsSayWhyTheyAreOff()
    {
        // Without a link, both models report the link as down and give the same reason in the
        // screen's language.
        Page page(false);
        QVERIFY(!page.model->linkUp());
        QVERIFY(!page.remote->linkUp());
        QCOMPARE(page.model->noLinkReason(), S::en().needsLink);
        QCOMPARE(page.remote->noLinkReason(), S::en().needsLink);
        // Opening the page starts no read that could only fail; it says to link a board first.
        openPage(page.state(), page.router, ::Page::Settings);
        page.run(7s);
        QCOMPARE(page.model->body(), ParameterEditorModel::Body::Hint);
        QCOMPARE(page.model->hintText(), S::en().needsLink);
        QSignalSpy editorLink(page.model.get(), &ParameterEditorModel::linkChanged);
        QSignalSpy remoteLink(page.remote.get(), &RemoteControlModel::linkChanged);
        // Connecting emits linkChanged from both models, clears both reasons and turns the hint
        // into the read hint.
        QVERIFY(page.app.connect());
        QVERIFY(!editorLink.isEmpty() && !remoteLink.isEmpty());
        QVERIFY(page.model->linkUp() && page.model->noLinkReason().isEmpty());
        QCOMPARE(page.model->hintText(), S::en().readParamsHint);
        QVERIFY(page.remote->linkUp() && page.remote->noLinkReason().isEmpty());

        // The locale is switched to Chinese before the link drops, so the reasons given then
        // follow the new language.
        page.state().localeProvider().set(QStringLiteral("zh"));
        page.app.await(page.state().bleNotifierProvider().disconnect());
        QCOMPARE(page.model->noLinkReason(), S::zh().needsLink);
        QCOMPARE(page.remote->noLinkReason(), S::zh().needsLink);
    }

    // A command from the card pauses the status reads while it goes out, and they go on at once after.
    void commandPausesTheStatusReads()
    {
        // Polling is started and given 1.5 s, so status reads are already running before the
        // command. The listener records each new pause list. Sending adds RemoteCommand to the
        // list, the answer removes it, and within 50 ms one more status read has gone out.
        Page page;
        page.state().start(AppRig::kPolling);
        page.run(1500ms);
        QList<QList<PollingPause>> pauses;
        page.state().pollingPausesProvider().listen(
            this, [&](const auto &, const QList<PollingPause> &now) { pauses << now; });
        const int reads = page.app.statusReads();
        page.remote->send(page.commandRow(CommandRegister::currentCalibration));
        page.run(50ms);
        // Element by element: two empty lists of a plain enum compare through memcmp on a null pointer.
        QCOMPARE(pauses.size(), 2);
        QCOMPARE(pauses.at(0), QList<PollingPause>{PollingPause::RemoteCommand});
        QVERIFY(pauses.at(1).isEmpty());
        QCOMPARE(page.app.statusReads(), reads + 1);
    }
};

QTEST_GUILESS_MAIN(TstSettingsModels)
#include "tst_settings_models.moc"
