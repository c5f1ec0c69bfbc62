#include "core/history/history_span.h"
#include "core/l10n/number_format.h"
#include "page_rig.h"
#include "pages/history/chart_axes.h"
#include "pages/history/history_model.h"
#include "providers/state_registry.h"
#include "support/generated_history.h"
#include "support/memory_history_store.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace std::chrono_literals;

namespace {

const QString kBoard = QStringLiteral("AA:BB:CC:00:00:01");
constexpr qint64 kSecond = 1000;
constexpr qint64 kHour = 3600 * kSecond;

struct HistoryRig
{
    HistoryRig() : model(store, rig.state(), rig.language, rig.app.clock) {}

    qint64 now() const { return rig.app.clock.now().toMSecsSinceEpoch(); }

    // One reading a second over [fromMs, toMs), committed.
    void record(qint64 fromMs, qint64 toMs, const QString &board = kBoard)
    {
        for (qint64 t = fromMs; t < toMs; t += kSecond)
            store.addSample(board, QStringLiteral("BMS-V16"), generatedSample(t));
        store.commit();
    }

    void show() { rig.state().currentPageProvider().set(Page::History); }

    PageRig rig;
    MemoryHistoryStore store;
    HistoryModel model;
};

qsizetype pointsOf(const ChartLine &line)
{
    qsizetype count = 0;
    for (const QPolygonF &segment : line.segments)
        count += segment.size();
    return count;
}

} // namespace

class TstHistoryModel : public QObject
{
    Q_OBJECT

private slots:
    void eachSpanDrawsFromTheTierThatKeepsLinesShort_data()
    {
        QTest::addColumn<int>("span");
        QTest::addColumn<HistoryTier>("tier");
        QTest::addColumn<int>("rows");
        // Two hours of readings: an hour of raw readings, or one row per minute or hour with readings.
        QTest::newRow("1 h") << int(HistorySpan::Hour) << HistoryTier::Raw << 3600;
        QTest::newRow("24 h") << int(HistorySpan::Day) << HistoryTier::Minute << 120;
        QTest::newRow("7 d") << int(HistorySpan::Week) << HistoryTier::Hour << 2;
        QTest::newRow("30 d") << int(HistorySpan::Month) << HistoryTier::Hour << 2;
        QTest::newRow("all: the two hours kept") << int(HistorySpan::All) << HistoryTier::Minute << 120;
    }

    void eachSpanDrawsFromTheTierThatKeepsLinesShort()
    {
        QFETCH(int, span);
        QFETCH(HistoryTier, tier);
        QFETCH(int, rows);
        HistoryRig h;
        h.record(h.now() - 2 * kHour, h.now());
        h.show();
        h.model.setSpanIndex(span);
        QCOMPARE(h.model.tier(), tier);
        QCOMPARE(h.model.rows().size(), rows);
        for (const ChartData *chart : {h.model.packVoltageChart(), h.model.cellsChart()}) {
            QVERIFY(!chart->isEmpty());
            for (const ChartLine &line : chart->lines())
                QVERIFY(pointsOf(line) <= kMaxPointsPerLine);
        }
        QCOMPARE(h.model.cellsChart()->lines().size(), 16);
        QVERIFY(h.model.packVoltageChart()->bounds().right() >= h.now());
    }

    void spansOfAMonthOrMoreUseHourRows()
    {
        QCOMPARE(historyTierFor(historySpanMs(HistorySpan::Month)), HistoryTier::Hour);
        QCOMPARE(historyTierFor(qint64(3) * 365 * 24 * kHour), HistoryTier::Hour);
        QCOMPARE(historyTierFor(kMaxPointsPerLine * kSecond), HistoryTier::Raw);
        QCOMPARE(historyTierFor(kMaxPointsPerLine * kSecond + kSecond), HistoryTier::Minute);
    }

    void theLinkedBoardComesFirstThenTheNewest()
    {
        HistoryRig h;
        h.record(h.now() - 3 * kHour, h.now() - 3 * kHour + 10 * kSecond, QStringLiteral("old"));
        h.record(h.now() - 2 * kHour, h.now() - 2 * kHour + 10 * kSecond, kBoard);
        h.record(h.now() - kHour, h.now() - kHour + 10 * kSecond, QStringLiteral("newest"));
        h.show();
        QCOMPARE(h.model.board(), QStringLiteral("newest"));
        h.rig.state().boundDeviceProvider().set(BoundDevice{QStringLiteral("BMS-V16"), kBoard});
        h.model.reload();
        QCOMPARE(h.model.board(), kBoard);
        QCOMPARE(h.model.boardIndex(), 0);
        QCOMPARE(h.model.boardLabels().first(), QStringLiteral("BMS-V16 (%1)").arg(kBoard));
        QCOMPARE(h.model.boardLabels().last(), QStringLiteral("BMS-V16 (old)"));

        // A chosen board stays chosen through a reload.
        h.model.setBoardIndex(2);
        h.model.reload();
        QCOMPARE(h.model.board(), QStringLiteral("old"));
    }

    void aStretchWithoutReadingsBreaksTheLines()
    {
        HistoryRig h;
        h.record(h.now() - 30 * 60 * kSecond, h.now() - 20 * 60 * kSecond);
        h.record(h.now() - 10 * 60 * kSecond, h.now());
        h.show();
        h.model.setSpanIndex(int(HistorySpan::Hour));
        for (const ChartData *chart : {h.model.packVoltageChart(), h.model.spreadChart(), h.model.socChart()})
            QCOMPARE(chart->lines().first().segments.size(), 2);
    }

    void theLowestAndHighestCellsArePickedOut()
    {
        HistoryRig h;
        h.record(h.now() - kHour, h.now());
        h.show();
        h.model.setSpanIndex(int(HistorySpan::Hour));
        // generatedSample: cell i is 2 mV above cell i - 1, but cell 5 (index 4) sags by up to 40 mV.
        QCOMPARE(h.model.lowestCell(), 4);
        QCOMPARE(h.model.highestCell(), 15);
        QCOMPARE(h.model.cellsLegend(), S::en().lowestHighestCell.arg(5).arg(16));
        const QList<ChartLine> &lines = h.model.cellsChart()->lines();
        // Drawn last, over the other cells, thicker.
        QVERIFY(lines.at(14).width > lines.at(0).width);
        QCOMPARE(lines.at(14).segments.first().first().y(),
                 generatedSample(lines.at(14).segments.first().first().x()).cellVoltages.at(4));
        QCOMPARE(lines.at(15).segments.first().first().y(),
                 generatedSample(lines.at(15).segments.first().first().x()).cellVoltages.at(15));
    }

    void pointingAtATimeGivesTheNearestReading()
    {
        HistoryRig h;
        const qint64 start = h.now() - 10 * 60 * kSecond;
        h.record(start, h.now());
        h.store.addEvent({start + 60 * kSecond, kBoard, HistoryEvent::Kind::LinkLost, {}});
        h.store.addEvent({start + 61 * kSecond, kBoard, HistoryEvent::Kind::CommandSent,
                          QJsonObject{{QStringLiteral("command"), QStringLiteral("reset")}}});
        h.store.commit();
        h.show();
        h.model.setSpanIndex(int(HistorySpan::Hour));
        QCOMPARE(h.model.packVoltageChart()->marks().size(), 2);

        const HistorySample sample = generatedSample(start + 60 * kSecond);
        const QStringList texts =
            h.model.valuesAt(qreal(start + 60 * kSecond + 400)); // nearer 60 s than 61 s
        QCOMPARE(texts.first(), QStringLiteral("2026-01-01 11:51:00"));
        QVERIFY2(texts.contains(S::en().totalVoltage + QStringLiteral(": ") +
                                formatFixed(sample.packVoltage, 2) + QStringLiteral(" V")),
                 qPrintable(texts.join(u'|')));
        QVERIFY(texts.contains(S::en().minCellV + QStringLiteral(": ") +
                               formatFixed(sample.cellVoltages.at(4), 3) + QStringLiteral(" V (") +
                               S::en().cellNumber.arg(5) + u')'));
        QVERIFY(texts.contains(QStringLiteral("11:51:00 ") + S::en().eventLinkLost));
        QVERIFY(texts.contains(QStringLiteral("11:51:01 ") + S::en().eventCommandSent +
                               QStringLiteral(": reset")));

        // Before the first reading: nothing kept there.
        const QStringList before = h.model.valuesAt(qreal(start - 30 * 60 * kSecond));
        QCOMPARE(before.size(), 2);
        QCOMPARE(before.at(1), S::en().noReadingHere);
    }

    void whileShownItTakesOnlyTheNewRows()
    {
        HistoryRig h;
        h.model.setSpanIndex(int(HistorySpan::Day));
        h.record(h.now() - 10 * 60 * kSecond, h.now());
        h.show();
        QCOMPARE(h.model.rows().size(), 10);
        h.rig.app.clock.advance(30s);
        QSignalSpy rowsChanged(&h.model, &HistoryModel::rowsChanged);
        const int queries = h.store.queries();

        // Readings keep coming; a refresh takes them within one interval, asking only from the newest
        // row it holds (the minute that still grows) on.
        h.record(h.now() - 30 * kSecond, h.now());
        h.rig.run(HistoryModel::kRefreshInterval);
        QVERIFY(!rowsChanged.isEmpty());
        QCOMPARE(h.model.rows().size(), 11);
        QCOMPARE(h.model.rows().last().count, 30);
        QCOMPARE(h.store.queries() - queries, 1);
        QCOMPARE(h.store.lastFromMs(), h.model.rows().at(9).startMs);

        // Away from the page nothing is asked for.
        h.rig.state().currentPageProvider().set(Page::Overview);
        const int away = h.store.queries();
        h.rig.run(HistoryModel::kRefreshInterval * 3);
        QCOMPARE(h.store.queries(), away);
    }

    void exportWritesTheShownRows()
    {
        HistoryRig h;
        h.record(h.now() - 5 * 60 * kSecond, h.now());
        h.show();
        h.model.setSpanIndex(int(HistorySpan::Day));
        QTemporaryDir dir;
        QSignalSpy messages(&h.model, &HistoryModel::message);
        const QString path = dir.filePath(QStringLiteral("out.csv"));
        QVERIFY(h.model.exportCsv(path));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QList<QByteArray> lines = file.readAll().split('\n');
        QCOMPARE(lines.size(), 1 + 5 + 1); // header, a row per minute, the final line end
        QVERIFY(lines.first().contains("cell16Max"));
        QCOMPARE(messages.takeFirst().at(0).toString(), S::en().historySaved.arg(path));

        const QString nowhere = dir.filePath(QStringLiteral("missing/out.csv"));
        QVERIFY(!h.model.exportCsv(nowhere));
        QVERIFY(messages.takeFirst().at(0).toString().startsWith(
            S::en().paramsSaveFailed.arg(nowhere, QString())));
    }

    void aStoreThatTurnedItselfOffSaysWhy()
    {
        HistoryRig h;
        h.record(h.now() - 60 * kSecond, h.now());
        const QString problem = QStringLiteral("History is off: the disk is full");
        h.store.turnOff(problem);
        h.show();
        QVERIFY(!h.model.hasRows());
        QCOMPARE(h.model.notice(), problem);
        QVERIFY(h.model.boardLabels().isEmpty());
        QVERIFY(h.model.packVoltageChart()->isEmpty());
    }

    void axisTicksFallOnRoundValuesAndTimes()
    {
        const QList<ChartTick> values = valueTicks(3.18, 3.31);
        QStringList texts;
        for (const ChartTick &tick : values)
            texts << tick.text;
        QCOMPARE(texts,
                 (QStringList{QStringLiteral("3.20"), QStringLiteral("3.25"), QStringLiteral("3.30")}));
        QVERIFY(valueTicks(1, 1).isEmpty());
        QCOMPARE(paddedRange(2, 2, 0.5), (std::pair<double, double>(1.5, 2.5)));

        // 24 h from 12:34 local (UTC+8): ticks every 6 hours on local whole hours.
        const QDateTime from(QDate(2026, 1, 1), QTime(12, 34), Qt::OffsetFromUTC, 8 * 3600);
        const QList<ChartTick> times =
            timeTicks(from.toMSecsSinceEpoch(), from.toMSecsSinceEpoch() + 24 * kHour, 8 * 3600);
        QStringList hours;
        for (const ChartTick &tick : times)
            hours << tick.text;
        QCOMPARE(hours, (QStringList{QStringLiteral("18:00"), QStringLiteral("00:00"),
                                     QStringLiteral("06:00"), QStringLiteral("12:00")}));
    }
};

QTEST_GUILESS_MAIN(TstHistoryModel)
#include "tst_history_model.moc"
