#include "core/history/history_span.h"
#include "platform/history_file.h"
#include "sim/recorded_history.h"

#include <QTest>

namespace {

constexpr qint64 kMinute = 60 * 1000;
constexpr qint64 kHour = 60 * kMinute;
constexpr qint64 kDay = 24 * kHour;

} // namespace

class TstRecordedHistory : public QObject
{
    Q_OBJECT

private slots:
    // A week of the simulated board, into the in-memory SQLite history the simulated window uses.
    void aWeekOfTheBoardIsRecordedWithItsGapAndEvents()
    {
        const std::unique_ptr<HistoryStore> store = openHistoryStore(QString::fromLatin1(kInMemoryHistory));
        QVERIFY(store->isEnabled());
        const SimulationOptions board;
        const qint64 now = QDateTime(QDate(2026, 1, 8), QTime(12, 0), Qt::UTC).toMSecsSinceEpoch();
        const RecordedHistory recorded = generateRecordedHistory(*store, board, now, 7);

        const QList<HistoryBoard> boards = store->boards();
        QCOMPARE(boards.size(), 1);
        QCOMPARE(boards.first().id, board.deviceId);
        QCOMPARE(boards.first().name, board.deviceName);
        QCOMPARE(boards.first().count, recorded.readings);
        QCOMPARE(boards.first().lastMs, now - 10 * kMinute - 1000);
        QCOMPARE(boards.first().firstMs, now - 7 * kDay + kMinute); // within a span of 7 days
        // A reading a minute for a week but for three hours, then one a second over the last hour.
        QCOMPARE(recorded.readings, qint64(7 * 24 * 60 - 71 - 3 * 60 + 3600));

        // Every span draws: the last hour a second apart, the week by the hour with its gap.
        const QList<HistoryRow> lastHour = store->rows(board.deviceId, now - kHour, now, HistoryTier::Raw);
        QCOMPARE(lastHour.size(), 3000); // the recording stopped ten minutes ago
        const QList<HistoryRow> week = store->rows(board.deviceId, now - 8 * kDay, now, HistoryTier::Hour);
        QVERIFY(week.size() >= 7 * 24 - 4 && week.size() <= 7 * 24 + 1);
        qint64 longestGap = 0;
        for (qsizetype i = 1; i < week.size(); ++i)
            longestGap = std::max(longestGap, week.at(i).startMs - week.at(i - 1).startMs);
        QCOMPARE(longestGap, 3 * kHour);

        // The board's own values: its 16 cells and only its own sensors, a state of charge that moves.
        const HistorySample &sample = lastHour.first().mean;
        QCOMPARE(sample.cellVoltages.size(), 16);
        QVERIFY(!sample.temperatures.isEmpty() && sample.temperatures.size() < 8);
        double lowest = 100, highest = 0;
        for (const HistoryRow &row : week) {
            lowest = std::min(lowest, row.mean.soc);
            highest = std::max(highest, row.mean.soc);
        }
        QVERIFY2(highest - lowest > 10, qPrintable(QStringLiteral("%1..%2").arg(lowest).arg(highest)));

        const QList<HistoryEvent> events = store->events(board.deviceId, 0, now);
        QCOMPARE(events.size(), qsizetype(recorded.events));
        QCOMPARE(events.first().kind, HistoryEvent::Kind::LinkUp);
        QCOMPARE(events.last().kind, HistoryEvent::Kind::LinkLost);
        QVERIFY(std::any_of(events.begin(), events.end(),
                            [](const HistoryEvent &e) { return e.kind == HistoryEvent::Kind::Reconnected; }));
    }
};

QTEST_GUILESS_MAIN(TstRecordedHistory)
#include "tst_recorded_history.moc"
