#include "app_rig.h"
#include "core/alarms/alarm_log.h"
#include "core/l10n/strings.h"
#include "providers/alarm_monitor.h"
#include "providers/history_recorder.h"
#include "providers/settings_notifier.h"
#include "support/memory_history_store.h"
#include "support/test_sample_decoder.h"

#include <QSignalSpy>
#include <QTest>

using namespace std::chrono_literals;

namespace {

constexpr qint64 kAll = std::numeric_limits<qint64>::max();

// The state polling a bound simulated board, with the monitor feeding a log and the history.
struct MonitorRig : AppRig
{
    explicit MonitorRig(SimulationOptions options = {})
        : AppRig(bound(), std::move(options)), recorder(state, store, &testSampleFrom),
          monitor(state, log, AlarmSettings{})
    {
        monitor.setHistoryRecorder(&recorder);
        monitor.start();
        recorder.start();
        state.start(kPolling);
    }

    // "cell-overvoltage raised cell 7 Cell 7 at 3.670 V is above 3.600 V", oldest first.
    QStringList events() const
    {
        QStringList lines;
        for (auto it = log.recent().crbegin(); it != log.recent().crend(); ++it) {
            QString line = alarmKindName(it->kind) + u' ' + alarmStateName(it->state);
            if (it->cell)
                line += QStringLiteral(" cell %1").arg(*it->cell);
            lines << line + u' ' + it->text;
        }
        return lines;
    }

    MemoryHistoryStore store;
    HistoryRecorder recorder;
    AlarmLog log;
    AlarmMonitor monitor;
};

} // namespace

class TestAlarmMonitor : public QObject
{
    Q_OBJECT

private slots:
    void init() { S::setLocale(QStringLiteral("en")); }

    // The thresholds come from the parameter block the monitor has read after the connect; every event
    // reaches the log and the history.
    void scenarioIntoLogAndHistory()
    {
        SimulationOptions options;
        options.scenario = SimulationScenario::CellOvervoltage;
        MonitorRig rig(options);
        QVERIFY(rig.connect());
        rig.clock.advance(4min);

        QCOMPARE(rig.parameterReads(), 1);
        QCOMPARE(rig.events(),
                 (QStringList{"cell-overvoltage raised cell 7 Cell 7 at 3.670 V is above 3.600 V",
                              "cell-overvoltage cleared cell 7 Cell 7 back to 3.518 V"}));
        QVERIFY(rig.log.active().isEmpty());

        rig.recorder.stop();
        QList<QJsonObject> kept;
        for (const HistoryEvent &event : rig.store.events(std::nullopt, 0, kAll)) {
            if (event.kind == HistoryEvent::Kind::Alarm)
                kept << event.detail;
        }
        QCOMPARE(kept, (QList<QJsonObject>{alarmEventToJson(rig.log.recent().at(1)),
                                           alarmEventToJson(rig.log.recent().at(0))}));
    }

    // The limits' read at each link-up is nobody's request: a board that does not answer it leaves the
    // settings page as it was (no spinner, no "Read timeout"), and one that answers brings the block.
    void limitsReadShowsOnlyTheBlockItBrings()
    {
        MonitorRig rig;
        rig.central.setAnswersSwallowed(true);
        QSignalSpy shown(&rig.state.settingsProvider(), &SettingsNotifier::stateChanged);
        QVERIFY(rig.connect());
        rig.clock.advance(10s);
        QCOMPARE(rig.parameterReads(), 3);
        QCOMPARE(shown.count(), 0);

        rig.central.setAnswersSwallowed(false);
        rig.await(rig.state.bleNotifierProvider().disconnect());
        QVERIFY(rig.connect());
        rig.clock.advance(3s);
        const ParameterState &state = rig.state.settingsProvider().state();
        QCOMPARE(state.kind, ParameterState::Kind::Data);
        QVERIFY(state.parameters);
        QCOMPARE(shown.count(), 1);
    }

    // The status reads go on on the settings page, so answers that stop coming there are a lost link.
    void silenceOnTheSettingsPageIsLost()
    {
        MonitorRig rig;
        QVERIFY(rig.connect());
        rig.clock.advance(3s);
        rig.state.currentPageProvider().set(Page::Settings);
        rig.central.setAnswersSwallowed(true);
        rig.clock.advance(10s);
        QCOMPARE(rig.events(), QStringList{"link-lost raised No valid answer from the BMS for 10 s"});
        rig.central.setAnswersSwallowed(false);
        rig.clock.advance(2s);
        QCOMPARE(rig.log.recent().first().text, QStringLiteral("Link restored"));
        QVERIFY(rig.log.active().isEmpty());
    }

    // A lost link the user lets go leaves the active alarms unsettled: no "Link restored" is claimed for
    // it, then or at the next link. Linked but silent, or dropped and out of reach.
    void userDisconnectClosesALostLink_data()
    {
        QTest::addColumn<bool>("dropped");
        QTest::addColumn<QString>("raised");
        QTest::newRow("not answering") << false << "link-lost raised No valid answer from the BMS for 10 s";
        QTest::newRow("dropped") << true << "link-lost raised Link lost and not back within 30 s";
    }

    void userDisconnectClosesALostLink()
    {
        QFETCH(bool, dropped);
        QFETCH(QString, raised);
        MonitorRig rig;
        QSignalSpy closed(&rig.log, &AlarmLog::closed);
        QVERIFY(rig.connect());
        rig.clock.advance(3s);
        if (dropped)
            rig.central.setBoardInReach(false);
        else
            rig.central.setAnswersSwallowed(true);
        rig.clock.advance(40s);
        QCOMPARE(rig.events(), QStringList{raised});
        QCOMPARE(rig.log.active().size(), 1);

        rig.state.manualDisconnectProvider().set(true);
        rig.await(rig.state.bleNotifierProvider().disconnect());
        QVERIFY(rig.log.active().isEmpty());
        QCOMPARE(closed.size(), 1);
        QCOMPARE(closed.at(0).at(0).value<AlarmEvent>(), rig.log.recent().first());

        rig.central.setBoardInReach(true);
        rig.central.setAnswersSwallowed(false);
        rig.clock.advance(1min);
        QVERIFY(rig.connect());
        rig.clock.advance(1min);
        QCOMPARE(rig.events(), QStringList{raised});
        QVERIFY(rig.log.active().isEmpty());
    }

    // Once another board is linked, the previous one's episodes leave the active list without a
    // "cleared"; the new board's own episodes start afresh.
    void anotherBoardClosesThePreviousBoardsEpisodes()
    {
        SimulationOptions options;
        options.scenario = SimulationScenario::CellOvervoltage;
        MonitorRig rig(options);
        QSignalSpy closed(&rig.log, &AlarmLog::closed);
        QVERIFY(rig.connect());
        rig.clock.advance(50s);
        rig.central.setBoardInReach(false); // gone with cell 7 still high
        rig.clock.advance(31s);             // between the reconnection's second and third attempts
        QCOMPARE(rig.log.active().size(), 2);

        const QString other = QStringLiteral("C0:FF:EE:00:00:02");
        rig.central.setBoardId(other);
        rig.central.setBoardInReach(true);
        QVERIFY(rig.await(rig.state.bleNotifierProvider().connectById(other, QString())));
        QCOMPARE(closed.size(), 2);
        QVERIFY(rig.log.active().isEmpty());
        QCOMPARE(rig.events(),
                 (QStringList{"cell-overvoltage raised cell 7 Cell 7 at 3.670 V is above 3.600 V",
                              "link-lost raised Link lost and not back within 30 s"}));
        for (const AlarmEvent &event : rig.log.recent())
            QCOMPARE(event.device, AppRig::kBoardId);

        rig.clock.advance(12s); // the parameters read, cell 7 still above its limit for 5 s
        QCOMPARE(rig.log.active().size(), 1);
        QCOMPARE(rig.log.active().first().device, other);
    }

    // A disconnect the user asks for, or the scan sheet's (it lets the link go to scan), is no lost
    // link, however long it lasts.
    void userDisconnectIsNotLost_data()
    {
        QTest::addColumn<bool>("scanning");
        QTest::newRow("disconnect") << false;
        QTest::newRow("scan sheet") << true;
    }

    void userDisconnectIsNotLost()
    {
        QFETCH(bool, scanning);
        MonitorRig rig;
        QVERIFY(rig.connect());
        rig.clock.advance(3s);
        if (scanning)
            rig.state.userScanActiveProvider().set(true);
        else
            rig.state.manualDisconnectProvider().set(true);
        rig.await(rig.state.bleNotifierProvider().disconnect());
        rig.clock.advance(2min);
        QCOMPARE(rig.events(), QStringList{});
    }
};

QTEST_GUILESS_MAIN(TestAlarmMonitor)
#include "tst_alarm_monitor.moc"
