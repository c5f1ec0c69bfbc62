#include "app_rig.h"
#include "core/alarms/alarm_log.h"
#include "core/l10n/strings.h"
#include "providers/alarm_monitor.h"
#include "providers/history_recorder.h"
#include "support/memory_history_store.h"
#include "support/test_sample_decoder.h"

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

    // The settings page stops the status reads: that is no lost link. Answers that stop coming are.
    void silenceIsLostOnlyWhilePolled()
    {
        MonitorRig rig;
        QVERIFY(rig.connect());
        rig.clock.advance(3s);
        rig.state.currentPageProvider().set(Page::Settings);
        rig.clock.advance(60s);
        rig.state.currentPageProvider().set(Page::Overview);
        rig.clock.advance(20s);
        QCOMPARE(rig.events(), QStringList{});

        rig.central.setAnswersSwallowed(true);
        rig.clock.advance(10s);
        QCOMPARE(rig.events(), QStringList{"link-lost raised No valid answer from the BMS for 10 s"});
        rig.central.setAnswersSwallowed(false);
        rig.clock.advance(2s);
        QCOMPARE(rig.log.recent().first().text, QStringLiteral("Link restored"));
        QVERIFY(rig.log.active().isEmpty());
    }

    // A disconnect the user asks for is no lost link, however long it lasts.
    void userDisconnectIsNotLost()
    {
        MonitorRig rig;
        QVERIFY(rig.connect());
        rig.clock.advance(3s);
        rig.state.manualDisconnectProvider().set(true);
        rig.await(rig.state.bleNotifierProvider().disconnect());
        rig.clock.advance(2min);
        QCOMPARE(rig.events(), QStringList{});
    }
};

QTEST_GUILESS_MAIN(TestAlarmMonitor)
#include "tst_alarm_monitor.moc"
