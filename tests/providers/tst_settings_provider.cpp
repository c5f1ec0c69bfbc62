/*
 * Tests the reading and writing of board parameters through the app state's parameter reader and
 * writer, against the simulated board of AppRig. Each test builds a fresh rig, connects when the
 * test needs a link, and drives time only through the rig's clock, so the millisecond steps pace
 * the read attempts and their timeouts. Results are judged by the settings provider's state kind
 * and error text, the number of parameter requests the board saw, and the "[Settings]" log lines.
 * A read makes at most three attempts, as the "1/3" log lines show.
 */
#include "app_rig.h"
#include "core/l10n/strings.h"
#include "providers/parameter_reader.h"
#include "providers/parameter_writer.h"

#include <QTest>

using namespace std::chrono_literals;

namespace {

// Counts the logged attempts, which differs from rig.parameterReads(): the answered last attempt
// logs nothing, so three requests can give two lines.
int attemptLines(const AppRig &rig)
{
    return rig.log.count(QStringLiteral("[Settings] read attempt "));
}

} // namespace

class TestSettingsProvider : public QObject
{
    Q_OBJECT

private slots:
    // Error texts such as "Device not connected" are compared in English, so each test starts from
    // that locale; cleanupTestCase leaves "zh" set after all tests.
    void init() { S::setLocale("en"); }
    void cleanupTestCase() { S::setLocale("zh"); }

    void notConnectedFailsAtOnce()
    {
        AppRig rig;
        // No connect() was made, so the read fails inside this call rather than after a timeout.
        QFuture<void> read = rig.state.parameterReader().read();
        // Loading then the error within the call: nothing is sent, nothing logged.
        QCOMPARE(rig.state.settingsProvider().state().kind, ParameterState::Kind::Error);
        QCOMPARE(rig.state.settingsProvider().state().error, QStringLiteral("Device not connected"));
        rig.await(read);
        QCOMPARE(rig.parameterReads(), 0);
        QCOMPARE(attemptLines(rig), 0);
    }

    void answerOnTheFirstAttempt()
    {
        AppRig rig;
        QVERIFY(rig.connect());
        rig.await(rig.state.parameterReader().read());
        const ParameterState &state = rig.state.settingsProvider().state();
        QCOMPARE(state.kind, ParameterState::Kind::Data);
        QCOMPARE(state.parameters->registers(), rig.central.bms().parameterRegisters());
        QCOMPARE(rig.parameterReads(), 1);
        QVERIFY(!rig.state.parameterReader().inProgress());
    }

    void answerOnlyOnTheThirdAttempt()
    {
        AppRig rig;
        QVERIFY(rig.connect());
        // Attempts 1 and 2 go unanswered and log "no response"; the third is answered, giving
        // three requests but two log lines.
        rig.central.swallowNextAnswers(2); // the first two requests go unanswered
        QFuture<void> read = rig.state.parameterReader().read();
        rig.await(read);
        QCOMPARE(rig.parameterReads(), 3);
        QCOMPARE(rig.log.lines().filter("[Settings]"),
                 QStringList(
                     {"[Settings] read attempt 1/3 no response", "[Settings] read attempt 2/3 no response"}));
        QCOMPARE(rig.state.settingsProvider().state().kind, ParameterState::Kind::Data);
    }

    void neverAnsweredTimesOutThenLateAnswerWins()
    {
        AppRig rig;
        QVERIFY(rig.connect());
        rig.central.setAnswersSwallowed(true);
        QFuture<void> read = rig.state.parameterReader().read();
        // At 5900ms the third attempt is still waiting, so the read has not finished; the await
        // lets its timeout run out.
        rig.clock.advance(5900ms);
        QVERIFY(!read.isFinished());
        rig.await(read);
        QCOMPARE(rig.parameterReads(), 3);
        QCOMPARE(attemptLines(rig), 3);
        QCOMPARE(rig.state.settingsProvider().state().error, QStringLiteral("Read timeout, please retry"));
        // Every attempt sent the same request.
        QCOMPARE(rig.requests.count(QByteArray::fromHex("FE031100004D94CC")), 3);

        // An answer after the timeout replaces the error.
        rig.central.setAnswersSwallowed(false);
        // The read command is sent straight through the notifier, outside the reader, so the
        // board's answer comes after the reader has given up; 500ms lets it arrive.
        rig.await(rig.state.bleNotifierProvider().send(buildReadParamCmd()));
        rig.clock.advance(500ms);
        QCOMPARE(rig.state.settingsProvider().state().kind, ParameterState::Kind::Data);
    }

    void secondReadIsDroppedAndStatusAnswersIgnored()
    {
        AppRig rig;
        QVERIFY(rig.connect());
        rig.central.swallowNextAnswers(1);
        QFuture<void> first = rig.state.parameterReader().read();
        // This second read, asked while the first runs, is dropped: it finishes within 100ms and
        // sends no request of its own.
        QFuture<void> second = rig.state.parameterReader().read();
        rig.clock.advance(100ms);
        QVERIFY(second.isFinished());
        rig.await(rig.state.bleNotifierProvider().send(buildReadBmsCmd())); // a status answer mid-read
        rig.clock.advance(300ms);
        // Still Loading after 300ms shows that the status answer was not taken as the parameter
        // answer.
        QCOMPARE(rig.state.settingsProvider().state().kind, ParameterState::Kind::Loading);
        rig.await(first);
        QCOMPARE(rig.parameterReads(), 2); // the status answer did not end the read; the next attempt did
    }

    // Read Params pressed while a read nobody asked for runs is answered: from then on the page shows
    // loading, and the asked read gets its full three attempts before it times out.
    void readAskedDuringAnUnaskedReadIsAnswered_data()
    {
        QTest::addColumn<bool>("boardAnswersLater");
        QTest::newRow("the board answers after the join") << true;
        QTest::newRow("the board stays silent") << false;
    }
    void readAskedDuringAnUnaskedReadIsAnswered()
    {
        QFETCH(bool, boardAnswersLater);
        AppRig rig;
        QVERIFY(rig.connect());
        rig.central.setAnswersSwallowed(true);
        // An unasked read leaves the page showing Data, unlike read(), which switches it to
        // Loading at once.
        QFuture<void> unasked = rig.state.parameterReader().readUnasked();
        rig.clock.advance(5s); // the third and last attempt of the unasked read is out
        QCOMPARE(rig.state.settingsProvider().state().kind, ParameterState::Kind::Data);
        QFuture<void> asked = rig.state.parameterReader().read();
        QCOMPARE(rig.state.settingsProvider().state().kind, ParameterState::Kind::Loading);
        if (boardAnswersLater)
            rig.central.setAnswersSwallowed(false);
        // Answering row: the unasked read's three requests plus one answered request give 4.
        // Silent row: the asked read makes three attempts of its own, giving 6, and 6500ms is not
        // yet enough for it to finish.
        rig.clock.advance(6500ms);
        QCOMPARE(asked.isFinished(), boardAnswersLater);
        rig.await(asked);
        QVERIFY(unasked.isFinished());
        const ParameterState &state = rig.state.settingsProvider().state();
        if (boardAnswersLater) {
            QCOMPARE(state.kind, ParameterState::Kind::Data);
            QCOMPARE(rig.parameterReads(), 4);
        } else {
            QCOMPARE(state.error, QStringLiteral("Read timeout, please retry"));
            QCOMPARE(rig.parameterReads(), 6);
        }
        QVERIFY(!rig.state.parameterReader().inProgress());
    }

    // A request write that fails must not leave the page loading for good.
    void failedRequestWriteShowsTheError()
    {
        AppRig rig;
        QVERIFY(rig.connect());
        rig.central.dropLink(); // the flag learns of it only in a later turn
        QFuture<void> read = rig.state.parameterReader().read();
        rig.clock.advance(500ms);
        QVERIFY(read.isFinished());
        // The failed request write reaches the caller as an exception in the future, and the state
        // is set to Error so the page does not stay loading.
        QVERIFY_THROWS_EXCEPTION(std::exception, read.waitForFinished());
        QCOMPARE(rig.state.settingsProvider().state().kind, ParameterState::Kind::Error);
        QVERIFY(!rig.state.parameterReader().inProgress());
    }

    void writeSendsTheWholeBlock()
    {
        AppRig rig;
        QVERIFY(rig.connect());
        QList<std::uint16_t> values = rig.central.bms().parameterRegisters();
        // One register is changed so that the write and its read-back can be seen to carry the
        // edited value.
        values[14] = 3600;
        const ParameterWriteResult result = rig.await(rig.state.parameterWriter().write(values));
        QCOMPARE(result.outcome, ParameterWriteResult::Outcome::Verified);
        const QByteArray frame = rig.requests.at(rig.requests.size() - 2); // then the read-back
        QCOMPARE(frame.size(), 163);
        QVERIFY(frame.startsWith(QByteArray::fromHex("FE101100004D9A")));
        // The board's registers now equal the edited list, as the Verified outcome says.
        QCOMPARE(rig.central.bms().parameterRegisters(), values);
    }
};

QTEST_GUILESS_MAIN(TestSettingsProvider)
#include "tst_settings_provider.moc"
