#include "app_rig.h"
#include "core/l10n/strings.h"
#include "core/storage/history_setting.h"
#include "core/storage/memory_key_value_store.h"
#include "providers/history_recorder.h"
#include "providers/parameter_reader.h"
#include "providers/parameter_writer.h"
#include "support/memory_history_store.h"
#include "support/test_sample_decoder.h"

#include <QJsonArray>
#include <QSignalSpy>
#include <QTest>

using namespace std::chrono_literals;

namespace {

using Kind = HistoryEvent::Kind;
constexpr qint64 kAll = std::numeric_limits<qint64>::max();

// The state over the simulated board, polling, with a recorder on an in-memory store.
struct RecorderRig : AppRig
{
    explicit RecorderRig(StartupSeeds seeds = {}, SimulationOptions options = {},
                         HistoryRetention retention = {}, HistoryRecorder::Timing timing = {})
        : AppRig(std::move(seeds), std::move(options)), store(retention),
          recorder(std::make_unique<HistoryRecorder>(state, store, &testSampleFrom, timing))
    {}

    void startAll(BackgroundWork work = kPolling)
    {
        state.bmsProvider();
        recorder->start();
        state.start(work);
    }

    QList<HistoryRow> raw() const { return store.rows(kBoardId, 0, kAll, HistoryTier::Raw); }
    QList<Kind> eventKinds() const
    {
        QList<Kind> kinds;
        for (const HistoryEvent &event : store.events(std::nullopt, 0, kAll))
            kinds << event.kind;
        return kinds;
    }
    HistoryEvent lastEvent() const { return store.events(std::nullopt, 0, kAll).last(); }

    MemoryHistoryStore store;
    std::unique_ptr<HistoryRecorder> recorder;
};

HistorySample sampleAt(qint64 timeMs, double cell1)
{
    HistorySample s;
    s.timeMs = timeMs;
    s.packVoltage = 50 + cell1;
    s.cellVoltages = {cell1, 3.3};
    s.protection1 = (timeMs / 1000) % 2 ? 0x1 : 0x4;
    return s;
}

} // namespace

class TestHistoryRecorder : public QObject
{
    Q_OBJECT

private slots:
    void keepsEachStatusAnswerInBatches()
    {
        RecorderRig rig;
        rig.startAll();
        QVERIFY(rig.connect());
        rig.clock.advance(3500ms);
        QCOMPARE(rig.raw().size(), 0); // nothing committed before the first batch
        QVERIFY(rig.store.pendingRows() >= 4);
        rig.clock.advance(1600ms);
        const QList<HistoryRow> rows = rig.raw();
        QCOMPARE(rows.size(), 5); // one at link up, then once a second
        QCOMPARE(rig.store.commits(), 1);
        for (qsizetype i = 1; i < rows.size(); ++i)
            QCOMPARE(rows[i].startMs - rows[i - 1].startMs, 1000);
        const QList<HistoryBoard> boards = rig.store.boards();
        QCOMPARE(boards.size(), 1);
        QCOMPARE(boards[0].id, AppRig::kBoardId);
        QCOMPARE(boards[0].name, AppRig::kBoardName);

        // Stopping commits what is buffered.
        rig.clock.advance(2s);
        rig.recorder.reset();
        QCOMPARE(rig.raw().size(), rig.statusReads());
        const HistorySample last = rig.raw().last().mean; // the answer on show now (raw() gives a copy)
        const BmsDetail &live = *rig.state.bmsProvider().state().detail;
        QCOMPARE(last.packVoltage, live.totalVoltage());
        QCOMPARE(last.current, live.totalCurrent());
        QCOMPARE(last.cellVoltages, live.cellVoltages());
        const qsizetype kept = rig.raw().size();
        rig.clock.advance(3s);
        rig.store.commit();
        QCOMPARE(rig.raw().size(), kept);
    }

    // Link up, an unexpected drop and the automatic reconnect, then a user's disconnect and a new link.
    void linkEvents()
    {
        RecorderRig rig(AppRig::bound());
        rig.state.bleAdapterOnProvider();
        rig.startAll();
        QVERIFY(rig.connect());
        rig.clock.advance(1s);
        rig.central.dropLink();
        rig.clock.advance(10s); // reconnected after 2 s
        QVERIFY(rig.state.isConnectedProvider().value());
        rig.state.manualDisconnectProvider().set(true);
        rig.await(rig.state.bleNotifierProvider().disconnect());
        QVERIFY(rig.connect());
        rig.clock.advance(6s);

        QCOMPARE(rig.eventKinds(), (QList<Kind>{Kind::LinkUp, Kind::LinkLost, Kind::Reconnected,
                                                Kind::LinkLost, Kind::LinkUp}));
        const QList<HistoryEvent> events = rig.store.events(AppRig::kBoardId, 0, kAll);
        QCOMPARE(events.size(), 5);
        QCOMPARE(events[1].detail.value("byUser").toBool(), false);
        QCOMPARE(events[3].detail.value("byUser").toBool(), true);
        QCOMPARE(events[0].detail.value("name").toString(), AppRig::kBoardName);
        QVERIFY(events[2].timeMs - events[1].timeMs >= 2000);
    }

    // The scan sheet letting the link go is the user's doing: no lost link, and the next link is new.
    void scanSheetLetGoIsByUser()
    {
        RecorderRig rig(AppRig::bound());
        rig.startAll();
        QVERIFY(rig.connect());
        rig.clock.advance(1s);
        rig.state.userScanActiveProvider().set(true);
        rig.await(rig.state.bleNotifierProvider().disconnect());
        rig.state.userScanActiveProvider().set(false);
        QVERIFY(rig.connect());
        rig.clock.advance(6s);

        QCOMPARE(rig.eventKinds(), (QList<Kind>{Kind::LinkUp, Kind::LinkLost, Kind::LinkUp}));
        QCOMPARE(rig.store.events(AppRig::kBoardId, 0, kAll)[1].detail.value("byUser").toBool(), true);
    }

    // Linked by identifier alone, the board is kept under the name it advertises; a recording the
    // program ends is kept as ended, and the link it closes after that as nothing more.
    void linkedByIdentifierAndEndedByTheProgram()
    {
        RecorderRig rig;
        rig.startAll();
        QVERIFY(rig.await(rig.state.bleNotifierProvider().connectById(AppRig::kBoardId, {})));
        rig.clock.advance(2s);
        rig.recorder->endRecording();
        rig.state.manualDisconnectProvider().set(true);
        rig.await(rig.state.bleNotifierProvider().disconnect());
        rig.clock.advance(6s);

        QCOMPARE(rig.eventKinds(), (QList<Kind>{Kind::LinkUp, Kind::RecordingEnded}));
        QCOMPARE(rig.store.events(AppRig::kBoardId, 0, kAll)[0].detail.value("name").toString(),
                 AppRig::kBoardName);
        QCOMPARE(rig.store.boards().value(0).name, AppRig::kBoardName);
    }

    void parameterWritesAndCommandsAreAudited()
    {
        SimulationOptions options;
        options.faults = {SimulationFault::WriteIgnoresOne};
        RecorderRig rig({}, options);
        rig.startAll(BackgroundWork{.autoConnect = false, .polling = false, .signalStrength = false});
        QVERIFY(rig.connect());
        rig.await(rig.state.parameterReader().read());
        const QList<std::uint16_t> before = rig.central.bms().parameterRegisters();
        QList<std::uint16_t> values = before;
        values[14] = std::uint16_t(values[14] + 10);
        values[20] = std::uint16_t(values[20] + 1);
        const ParameterWriteResult result = rig.await(rig.state.parameterWriter().write(values));
        QCOMPARE(result.outcome, ParameterWriteResult::Outcome::NotTaken);
        rig.state.noteCommandSent(QStringLiteral("charge-mos"), 0);
        rig.clock.advance(6s);

        QCOMPARE(rig.eventKinds(), (QList<Kind>{Kind::LinkUp, Kind::ParameterWrite, Kind::CommandSent}));
        const QList<HistoryEvent> events = rig.store.events(AppRig::kBoardId, 0, kAll);
        const QJsonObject write = events[1].detail;
        const auto registers = [](const QJsonValue &value) {
            QList<std::uint16_t> out;
            for (const QJsonValue &v : value.toArray())
                out << std::uint16_t(v.toInt());
            return out;
        };
        QCOMPARE(registers(write.value("before")), before);
        QCOMPARE(registers(write.value("sent")), values);
        QCOMPARE(registers(write.value("after")), rig.central.bms().parameterRegisters());
        QCOMPARE(registers(write.value("after"))[14], before[14]); // the one the board ignored
        QCOMPARE(write.value("outcome").toString(), QStringLiteral("not-taken"));
        QCOMPARE(events[2].detail.value("command").toString(), QStringLiteral("charge-mos"));
        QCOMPARE(events[2].detail.value("value").toInt(), 0);

        // A write with nothing read before keeps "before" empty, and a write without a link nothing.
        rig.state.manualDisconnectProvider().set(true);
        rig.await(rig.state.bleNotifierProvider().disconnect());
        rig.await(rig.state.parameterWriter().write(values));
        rig.clock.advance(6s);
        QCOMPARE(rig.eventKinds().count(Kind::ParameterWrite), 1);
    }

    void keepHistoryOffRecordsNothing()
    {
        MemoryKeyValueStore settings;
        saveKeepHistory(settings, false);
        RecorderRig rig(loadStartupSeeds(settings));
        rig.startAll();
        QVERIFY(rig.connect());
        rig.clock.advance(10s);
        QVERIFY(!rig.recorder->isRecording());
        QCOMPARE(rig.raw().size(), 0);
        QCOMPARE(rig.eventKinds().size(), 0);

        rig.state.keepHistoryProvider().set(true); // the page turns it on
        rig.clock.advance(5s);
        rig.store.commit();
        QCOMPARE(rig.raw().size(), 5);
        rig.clock.advance(2s); // turned off: what was taken is kept, nothing more
        rig.state.keepHistoryProvider().set(false);
        QCOMPARE(rig.raw().size(), 7);
        rig.clock.advance(10s);
        rig.store.commit();
        QCOMPARE(rig.raw().size(), 7);
    }

    // A file another writer keeps locked for minutes: the readings wait, commits are tried again after
    // 1, 2, 4 ... up to 30 s, recording never turns off, and once the lock is gone every reading is kept
    // and commits come every 5 s again.
    void lockedFileIsTriedAgainWithGrowingPauses()
    {
        RecorderRig rig;
        QSignalSpy problems(rig.recorder.get(), &HistoryRecorder::storeProblem);
        rig.startAll();
        QVERIFY(rig.connect());
        rig.clock.advance(5s);
        rig.store.setLocked(true);
        const int before = rig.store.commits();
        while (rig.store.commits() == before)
            rig.clock.advance(100ms);
        rig.clock.advance(120s); // tries 1, 3, 7, 15, 31, 61 and 91 s after the first
        QCOMPARE(rig.store.commits() - before, 8);
        QVERIFY(rig.recorder->isRecording());
        QVERIFY(rig.store.pendingRows() >= 125);

        rig.store.setLocked(false);
        rig.clock.advance(30s);
        QVERIFY(rig.store.pendingRows() < 6);
        const int after = rig.store.commits();
        rig.clock.advance(20s);
        QCOMPARE(rig.store.commits() - after, 4);
        rig.recorder.reset();
        QCOMPARE(rig.raw().size(), rig.statusReads());
        QCOMPARE(rig.store.tally().lost, qint64(0));
        QCOMPARE(problems.size(), 0);
    }

    // A store that fails (full disk) is told once; the live data goes on.
    void failingStoreIsToldOnceAndMonitoringGoesOn()
    {
        RecorderRig rig;
        QSignalSpy problems(rig.recorder.get(), &HistoryRecorder::storeProblem);
        rig.state.bmsProvider();
        rig.startAll();
        QVERIFY(rig.connect());
        rig.store.failAtNextCommit(QStringLiteral("The disk is full."));
        rig.clock.advance(12s);
        QCOMPARE(problems.size(), 1);
        QCOMPARE(problems[0][0].toString(),
                 QStringLiteral("The disk is full. ") + S::current().historyMonitoringGoesOn);
        QVERIFY(!rig.recorder->isRecording());
        QCOMPARE(rig.store.commits(), 1); // no further commits to a store that is off
        const std::optional<QDateTime> updated = rig.state.lastUpdateTimeProvider().value();
        QVERIFY(updated);
        rig.clock.advance(2s);
        QVERIFY(rig.state.lastUpdateTimeProvider().value() > updated);
    }

    void storeOffFromTheStartIsToldAtStart()
    {
        RecorderRig rig;
        rig.store.failAtNextCommit(QStringLiteral("The history file is damaged."));
        rig.store.commit();
        QSignalSpy problems(rig.recorder.get(), &HistoryRecorder::storeProblem);
        rig.startAll();
        QCOMPARE(problems.size(), 1);
    }

    // Readings older than the raw span become minute rows by themselves, a step at a time.
    void upkeepRunsOnTheClock()
    {
        HistoryRetention retention;
        retention.rawMs = 2 * 60 * 1000;
        HistoryRecorder::Timing timing;
        timing.thinRoundPause = 1min;
        RecorderRig rig({}, {}, retention, timing);
        rig.startAll();
        QVERIFY(rig.connect());
        rig.clock.advance(3min);
        const QList<HistoryRow> minutesBefore =
            rig.store.rows(AppRig::kBoardId, 0, kAll, HistoryTier::Minute);
        rig.clock.advance(13min);
        const QList<HistoryRow> raw = rig.raw();
        QVERIFY(!raw.isEmpty());
        const qint64 rawSpan = rig.clock.now().toMSecsSinceEpoch() - raw.first().startMs;
        QVERIFY2(rawSpan <= retention.rawMs + 2 * 60 * 1000, qPrintable(QString::number(rawSpan)));
        const QList<HistoryRow> minutes = rig.store.rows(AppRig::kBoardId, 0, kAll, HistoryTier::Minute);
        QVERIFY(minutes.size() >= 16 && minutes.size() <= 17);
        // A thinned minute reads as it did when it was made from raw readings.
        QCOMPARE(minutes[1].count, minutesBefore[1].count);
        QCOMPARE(minutes[1].mean.cellVoltages, minutesBefore[1].mean.cellVoltages);
        qint64 total = 0;
        for (const HistoryRow &row : minutes)
            total += row.count;
        QVERIFY(qAbs(total - rig.statusReads()) <= 1);
    }

    // The test double's summaries: min, count-weighted mean, max, and the OR of the protection words,
    // the same whether made from raw readings or from stored minute rows.
    void summariesOfTheDouble()
    {
        HistoryRetention retention;
        retention.rawMs = 60 * 60 * 1000;
        MemoryHistoryStore store(retention);
        const qint64 t0 = 1'700'000'000'000 - 1'700'000'000'000 % MemoryHistoryStore::kHourMs;
        for (int i = 0; i < 180; ++i) // three minutes at 1 Hz
            store.addSample(QStringLiteral("B"), {}, sampleAt(t0 + i * 1000, 3.0 + (i % 60) * 0.01));
        store.commit();
        const auto hour = [&] { return store.rows(QStringLiteral("B"), 0, kAll, HistoryTier::Hour); };
        const QList<HistoryRow> fromRaw = hour();
        QCOMPARE(fromRaw.size(), 1);
        QCOMPARE(fromRaw[0].count, 180);
        QCOMPARE(fromRaw[0].min.cellVoltages[0], 3.0);
        QCOMPARE(fromRaw[0].max.cellVoltages[0], 3.59);
        QVERIFY(qAbs(fromRaw[0].mean.cellVoltages[0] - 3.295) < 1e-9);
        QCOMPARE(fromRaw[0].max.protection1, std::uint16_t(0x5));
        while (store.thinStep(t0 + 3 * MemoryHistoryStore::kHourMs)) {
        }
        QCOMPARE(store.rows(QStringLiteral("B"), 0, kAll, HistoryTier::Raw).size(), 0);
        const QList<HistoryRow> thinned = hour();
        QCOMPARE(thinned[0].count, 180);
        QVERIFY(qAbs(thinned[0].mean.cellVoltages[0] - 3.295) < 1e-9);
        QCOMPARE(thinned[0].min.cellVoltages[0], 3.0);
        QCOMPARE(thinned[0].max.protection1, std::uint16_t(0x5));
    }
};

QTEST_GUILESS_MAIN(TestHistoryRecorder)
#include "tst_history_recorder.moc"
