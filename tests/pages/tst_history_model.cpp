/*
 * Tests the history page model against an in-memory history store and the rig's virtual clock. It
 * covers which row tier each span draws from, how boards are ordered and kept, and how gaps,
 * events and the lowest and highest cells show on the charts. It also covers what pointing at a
 * time reports, how refreshes stay incremental, how CSV export behaves and where axis ticks fall.
 * Each test records generated samples through HistoryRig and commits them before showing the page,
 * which is when the model loads; a later reload or refresh picks up newer rows.
 */
#include "core/history/history_span.h"
#include "core/l10n/number_format.h"
#include "page_rig.h"
#include "pages/history/chart_axes.h"
#include "pages/history/history_model.h"
#include "providers/state_registry.h"
#include "support/generated_history.h"
#include "support/memory_history_store.h"

#include <QFile>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

using namespace std::chrono_literals;

namespace {

// The board address record uses unless given another; without colons and in lower case it also
// appears in the suggested export name.
const QString kBoard = QStringLiteral("AA:BB:CC:00:00:01");
constexpr qint64 kSecond = 1000;
constexpr qint64 kHour = 3600 * kSecond;

// Bundles the page rig, a store and the model under test. Members are built in declaration order,
// so the rig and the store exist before the model is handed references to them.
struct HistoryRig
{
    HistoryRig() : model(store, rig.state(), rig.language, rig.app.clock) {}

    // Current virtual time in milliseconds. It moves only when the rig's clock is advanced, so
    // times computed from it stay fixed between calls within a test.
    qint64 now() const { return rig.app.clock.now().toMSecsSinceEpoch(); }

    // One reading a second over [fromMs, toMs), committed.
    void record(qint64 fromMs, qint64 toMs, const QString &board = kBoard)
    {
        // The range is half-open, so ten seconds from fromMs give exactly ten readings, committed
        // together at the end.
        for (qint64 t = fromMs; t < toMs; t += kSecond)
            store.addSample(board, QStringLiteral("BMS-V16"), generatedSample(t));
        store.commit();
    }

    // Setting the current page to History is what makes the model load. Leaving the page stops the
    // refreshes, as whileShownItTakesOnlyTheNewRows checks.
    void show() { rig.state().currentPageProvider().set(Page::History); }

    PageRig rig;
    MemoryHistoryStore store;
    HistoryModel model;
};

// Counts a line's points across all its broken segments, which is the figure kMaxPointsPerLine
// bounds.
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
        // A day of raw readings would pass the point limit, so minute rows are used, and two hours
        // give 120. Week and month use two hour rows. All spans only the two hours kept, so it
        // also uses minutes.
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
        // Both charts must hold data and keep every line within the point limit, whatever tier was
        // chosen.
        for (const ChartData *chart : {h.model.packVoltageChart(), h.model.cellsChart()}) {
            QVERIFY(!chart->isEmpty());
            for (const ChartLine &line : chart->lines())
                QVERIFY(pointsOf(line) <= kMaxPointsPerLine);
        }
        // One line for each of the generated sample's cells.
        QCOMPARE(h.model.cellsChart()->lines().size(), 16);
        // The chart reaches the present even though the last reading is a second before it.
        QVERIFY(h.model.packVoltageChart()->bounds().right() >= h.now());
    }

    void spansOfAMonthOrMoreUseHourRows()
    {
        // At the boundary, a span of exactly kMaxPointsPerLine seconds still uses raw readings,
        // and one second more switches to minute rows. A month and three years both use hour rows.
        QCOMPARE(historyTierFor(historySpanMs(HistorySpan::Month)), HistoryTier::Hour);
        QCOMPARE(historyTierFor(qint64(3) * 365 * 24 * kHour), HistoryTier::Hour);
        QCOMPARE(historyTierFor(kMaxPointsPerLine * kSecond), HistoryTier::Raw);
        QCOMPARE(historyTierFor(kMaxPointsPerLine * kSecond + kSecond), HistoryTier::Minute);
    }

    void theLinkedBoardComesFirstThenTheNewest()
    {
        HistoryRig h;
        // Three boards recorded an hour apart. With no bound device, the board with the newest
        // readings is picked.
        h.record(h.now() - 3 * kHour, h.now() - 3 * kHour + 10 * kSecond, QStringLiteral("old"));
        h.record(h.now() - 2 * kHour, h.now() - 2 * kHour + 10 * kSecond, kBoard);
        h.record(h.now() - kHour, h.now() - kHour + 10 * kSecond, QStringLiteral("newest"));
        h.show();
        QCOMPARE(h.model.board(), QStringLiteral("newest"));
        // Binding the device and reloading moves its board to index 0. Labels combine the model
        // name and the board string, and the board read longest ago ends the list.
        h.rig.state().boundDeviceProvider().set(BoundDevice{QStringLiteral("BMS-V16"), kBoard});
        h.model.reload();
        QCOMPARE(h.model.board(), kBoard);
        QCOMPARE(h.model.boardIndex(), 0);
        QCOMPARE(h.model.boardLabels().first(), QStringLiteral("BMS-V16 (%1)").arg(kBoard));
        QCOMPARE(h.model.boardLabels().last(), QStringLiteral("BMS-V16 (old)"));

        // A chosen board stays chosen through a reload.
        h.model.setBoardIndex(2);
        // Index 2 is the old board in that order; the reload keeps it instead of going back to the
        // bound board.
        h.model.reload();
        QCOMPARE(h.model.board(), QStringLiteral("old"));
    }

    void aStretchWithoutReadingsBreaksTheLines()
    {
        HistoryRig h;
        // Readings from 30 to 20 minutes ago and from 10 minutes ago to now leave a ten-minute
        // gap, so each chart's first line splits into two segments.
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
        // The chart line at index 14 carries cell index 4, and the one at 15 carries cell index
        // 15. A point's y equals that cell's generated voltage at the point's x, which is the
        // reading's time in milliseconds.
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
        // Two events a second apart, both inside the hour span, give the pack chart two marks.
        h.store.addEvent({start + 60 * kSecond, kBoard, HistoryEvent::Kind::LinkLost, {}});
        h.store.addEvent({start + 61 * kSecond, kBoard, HistoryEvent::Kind::CommandSent,
                          QJsonObject{{QStringLiteral("command"), QStringLiteral("reset")}}});
        h.store.commit();
        h.show();
        h.model.setSpanIndex(int(HistorySpan::Hour));
        QCOMPARE(h.model.packVoltageChart()->marks().size(), 2);

        const HistorySample sample = generatedSample(start + 60 * kSecond);
        // Pointing 400 ms past the 60 s reading picks that reading. The texts start with its time,
        // then give values such as the lowest cell's voltage to three decimals with its one-based
        // number, and list both nearby events, each with its own time.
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
        // Before any reading only two texts come back, the second being the noReadingHere text.
        QCOMPARE(before.size(), 2);
        QCOMPARE(before.at(1), S::en().noReadingHere);
    }

    void whileShownItTakesOnlyTheNewRows()
    {
        HistoryRig h;
        // The span is set before the page is shown, so the first load already uses minute rows:
        // ten minutes of readings give ten.
        h.model.setSpanIndex(int(HistorySpan::Day));
        h.record(h.now() - 10 * 60 * kSecond, h.now());
        h.show();
        QCOMPARE(h.model.rows().size(), 10);
        h.rig.app.clock.advance(30s);
        QSignalSpy rowsChanged(&h.model, &HistoryModel::rowsChanged);
        // The query count before the refresh, so that only the refresh's own queries are counted.
        const int queries = h.store.queries();

        // Readings keep coming; a refresh takes them within one interval, asking only from the newest
        // row it holds (the minute that still grows) on.
        h.record(h.now() - 30 * kSecond, h.now());
        // Runs one refresh interval of virtual time; the 30 new readings form an eleventh minute
        // row.
        h.rig.run(HistoryModel::kRefreshInterval);
        QVERIFY(!rowsChanged.isEmpty());
        QCOMPARE(h.model.rows().size(), 11);
        QCOMPARE(h.model.rows().last().count, 30);
        QCOMPARE(h.store.queries() - queries, 1);
        // The refresh asks from the start of row 9, the last row held before it, so only that row
        // and newer ones are read again.
        QCOMPARE(h.store.lastFromMs(), h.model.rows().at(9).startMs);

        // Away from the page nothing is asked for.
        h.rig.state().currentPageProvider().set(Page::Overview);
        const int away = h.store.queries();
        // Three intervals spent away from the page make no query at all.
        h.rig.run(HistoryModel::kRefreshInterval * 3);
        QCOMPARE(h.store.queries(), away);
    }

    // Whatever the span shows, the export holds the kind of rows asked for and says which, how many
    // and where.
    void exportWritesTheChosenKindOfRowsAndSaysWhere()
    {
        HistoryRig h;
        h.record(h.now() - 5 * 60 * kSecond, h.now());
        h.show();
        // With the day span, both raw and minute exports are offered.
        h.model.setSpanIndex(int(HistorySpan::Day));
        QCOMPARE(h.model.exportKinds(), (QStringList{S::en().exportRawRows, S::en().exportMinuteRows}));
        QCOMPARE(h.model.suggestedCsvName(),
                 QStringLiteral("ohmtrail-aabbcc000001-history-20260101-120000.csv"));
        QTemporaryDir dir;
        QSignalSpy messages(&h.model, &HistoryModel::message);
        const auto linesOf = [](const QString &path) {
            QFile file(path);
            return file.open(QIODevice::ReadOnly) ? file.readAll().split('\n') : QList<QByteArray>();
        };

        const QString minutes = dir.filePath(QStringLiteral("minutes.csv"));
        // exportCsv is given a file URL string here and a plain path below, and both must work.
        QVERIFY(h.model.exportCsv(QUrl::fromLocalFile(minutes).toString(),
                                  int(HistoryModel::ExportKind::Minute)));
        QList<QByteArray> lines = linesOf(minutes);
        // Five minutes of readings make five minute rows. Splitting on newline adds an empty last
        // element after the final line end.
        QCOMPARE(lines.size(), 1 + 5 + 1); // header, a row per minute, the final line end
        QVERIFY(lines.first().contains("cell16Max"));
        QCOMPARE(messages.takeFirst().at(0).toString(), S::en().historyExportedMinutes.arg(5).arg(minutes));

        h.model.setSpanIndex(int(HistorySpan::Week)); // drawn from hour rows: the export still holds readings
        const QString raw = dir.filePath(QStringLiteral("raw.csv"));
        QVERIFY(h.model.exportCsv(raw, int(HistoryModel::ExportKind::Raw)));
        lines = linesOf(raw);
        // 300 rows, one per second over the five minutes, taken from the store even though the
        // chart now draws hour rows.
        QCOMPARE(lines.size(), 1 + 300 + 1);
        QVERIFY(!lines.first().contains("Max"));
        QCOMPARE(messages.takeFirst().at(0).toString(), S::en().historyExportedRaw.arg(300).arg(raw));

        const QString nowhere = dir.filePath(QStringLiteral("missing/out.csv"));
        // A path inside a directory that does not exist fails and reports paramsSaveFailed with
        // the path; this call uses the default export kind.
        QVERIFY(!h.model.exportCsv(nowhere));
        QVERIFY(messages.takeFirst().at(0).toString().startsWith(
            S::en().paramsSaveFailed.arg(nowhere, QString())));
    }

    void theFirstSpanHoldsTheBoardsReadings_data()
    {
        QTest::addColumn<qint64>("age");
        QTest::addColumn<HistorySpan>("span");
        // Each age is how far back the oldest readings lie, with a minute of recent readings added
        // in every case. The span picked when the page opens must reach back to those oldest
        // readings.
        QTest::newRow("10 minutes") << 10 * 60 * kSecond << HistorySpan::Hour;
        QTest::newRow("5 hours") << 5 * kHour << HistorySpan::Day;
        QTest::newRow("3 days") << 3 * 24 * kHour << HistorySpan::Week;
        QTest::newRow("20 days") << 20 * 24 * kHour << HistorySpan::Month;
        QTest::newRow("90 days") << 90 * 24 * kHour << HistorySpan::All;
    }

    void theFirstSpanHoldsTheBoardsReadings()
    {
        QFETCH(qint64, age);
        QFETCH(HistorySpan, span);
        HistoryRig h;
        h.record(h.now() - age, h.now() - age + 60 * kSecond);
        h.record(h.now() - 60 * kSecond, h.now());
        h.show();
        QCOMPARE(HistorySpan(h.model.spanIndex()), span);
        // fromMs is the chart's start, and it must not cut off the oldest readings.
        QVERIFY(h.model.fromMs() <= h.now() - age);

        // A span the user picked stays, also for the next look at the page.
        h.model.setSpanIndex(int(HistorySpan::Hour));
        // Leaving the page and showing it again must not pick the span anew.
        h.rig.state().currentPageProvider().set(Page::Overview);
        h.show();
        QCOMPARE(HistorySpan(h.model.spanIndex()), HistorySpan::Hour);
    }

    // Two short recordings more than a year apart: both draw, the time axis names months or years, and
    // pointing near either (a few pixels' worth of time away) finds its readings.
    void allOverTwoDatesFarApartDrawsLabelsAndPoints()
    {
        HistoryRig h;
        // Readings 400 days back and ten minutes up to now. All is picked, and the long gap breaks
        // the line into two segments.
        const qint64 old = h.now() - 400 * 24 * kHour;
        h.record(old, old + 10 * 60 * kSecond);
        h.record(h.now() - 10 * 60 * kSecond, h.now());
        h.show();
        QCOMPARE(HistorySpan(h.model.spanIndex()), HistorySpan::All);
        const ChartData &pack = *h.model.packVoltageChart();
        QCOMPARE(pack.lines().first().segments.size(), 2);
        // At this range the ticks name months or years, so each text starts with the year.
        QVERIFY(pack.timeTicks().size() >= 3);
        for (const ChartTick &tick : pack.timeTicks())
            QVERIFY2(tick.text.startsWith(QStringLiteral("202")), qPrintable(tick.text));
        const qreal reach = pack.bounds().width() / 100; // some 6 px of a 600 px chart
        // Here the reach is about four days, so a point four hours after the old recording's start
        // finds its readings, while one 100 days later finds none.
        const QStringList values = h.model.valuesAt(qreal(old + 4 * kHour), reach);
        QVERIFY2(!values.contains(S::en().noReadingHere), qPrintable(values.join(u'|')));
        QVERIFY(h.model.valuesAt(qreal(old + 100 * 24 * kHour), reach).contains(S::en().noReadingHere));
    }

    // Readings keep the board's own sensors; those of earlier builds kept all eight slots, the empty
    // ones at 0. Neither draws a line at 0 °C.
    void onlyTheBoardsOwnSensorsAreDrawnAndNamed()
    {
        HistoryRig h;
        // Copies a generated sample with its temperatures cut, or padded with zeros, to count
        // slots, giving both stored forms.
        const auto withSlots = [](qint64 t, int count) {
            HistorySample s = generatedSample(t);
            s.temperatures.resize(count, 0.0);
            return s;
        };
        for (qint64 t = h.now() - 20 * 60 * kSecond; t < h.now() - 10 * 60 * kSecond; t += kSecond)
            h.store.addSample(kBoard, QStringLiteral("BMS-V16"), withSlots(t, 8));
        h.store.commit();
        h.show();
        h.model.setSpanIndex(int(HistorySpan::Hour));
        // Of the eight stored slots only four become lines.
        QCOMPARE(h.model.temperatureChart()->lines().size(), 4);

        for (qint64 t = h.now() - 10 * 60 * kSecond; t < h.now(); t += kSecond)
            h.store.addSample(kBoard, QStringLiteral("BMS-V16"), withSlots(t, 2));
        h.store.commit();
        // After newer readings with two slots, a reload draws two lines and names both in the
        // legend. The value readout joins the two temperatures with a single slash.
        h.model.reload();
        const ChartData &temperatures = *h.model.temperatureChart();
        QCOMPARE(temperatures.lines().size(), 2);
        QCOMPARE(temperatures.legend().size(), 2);
        QCOMPARE(temperatures.legend().at(1).toMap().value("text").toString(), S::en().legendSensor.arg(2));
        QVERIFY(h.model.valuesAt(qreal(h.now() - 5 * 60 * kSecond)).last().count(u'/') == 1);
    }

    void chartsOfSeveralLinesNameThem()
    {
        HistoryRig h;
        h.record(h.now() - kHour, h.now());
        h.show();
        QVariantList legend = h.model.cellsChart()->legend();
        // Three legend entries stand for sixteen cell lines: the other cells together, the lowest
        // (cell 5) and the highest (cell 16). The lowest's colour matches the chart line at index
        // 14.
        QCOMPARE(legend.size(), 3);
        QStringList names;
        for (const QVariant &entry : legend)
            names << entry.toMap().value("text").toString();
        QCOMPARE(names, (QStringList{S::en().legendOtherCells, S::en().legendLowestCell.arg(5),
                                     S::en().legendHighestCell.arg(16)}));
        QCOMPARE(legend.at(1).toMap().value("color").value<QColor>(),
                 h.model.cellsChart()->lines().at(14).color);
        QVERIFY(h.model.packVoltageChart()->legend().isEmpty()); // one line: the title names it
    }

    void eventMarksSayWhatHappenedAndWhen()
    {
        HistoryRig h;
        h.record(h.now() - 3 * 24 * kHour, h.now() - 3 * 24 * kHour + kHour);
        h.record(h.now() - kHour, h.now());
        // One event falls in the old recording and an alarm in the recent hour. The oldest
        // readings, three days back, make the page open on the week span.
        const qint64 lost = h.now() - 3 * 24 * kHour + 30 * 60 * kSecond;
        const qint64 alarm = h.now() - 30 * 60 * kSecond;
        h.store.addEvent({lost, kBoard, HistoryEvent::Kind::LinkLost, {}});
        h.store.addEvent({alarm, kBoard, HistoryEvent::Kind::Alarm,
                          QJsonObject{{QStringLiteral("text"), QStringLiteral("Cell 5 high: 3.70 V")}}});
        h.store.commit();
        h.show();
        QCOMPARE(HistorySpan(h.model.spanIndex()), HistorySpan::Week);
        // A week on 600 px: a pixel is some 17 minutes, so a marker is found by a reach of pixels.
        const qreal reach = 6 * 17 * 60 * kSecond;
        const auto local = [](qint64 t, const char *format) {
            return QDateTime::fromMSecsSinceEpoch(t).toString(QString::fromLatin1(format));
        };
        // The link loss, pointed at 20 minutes away but within reach, shows its date as well as
        // its time, while the alarm from half an hour ago shows only its time. Two days before the
        // alarm, nothing is in reach.
        QCOMPARE(h.model.eventsAt(qreal(lost + 20 * 60 * kSecond), reach),
                 local(lost, "yyyy-MM-dd HH:mm:ss ") + S::en().eventLinkLost);
        QCOMPARE(h.model.eventsAt(qreal(alarm), reach),
                 local(alarm, "HH:mm:ss ") + S::en().eventAlarm + QStringLiteral(": Cell 5 high: 3.70 V"));
        QVERIFY(h.model.eventsAt(qreal(alarm - 2 * 24 * kHour), reach).isEmpty());
    }

    void aStoreThatTurnedItselfOffSaysWhy()
    {
        HistoryRig h;
        h.record(h.now() - 60 * kSecond, h.now());
        const QString problem = QStringLiteral("History is off: the disk is full");
        // The store's reason is shown as the notice, and the readings recorded before it turned
        // off yield no rows, boards or chart data.
        h.store.turnOff(problem);
        h.show();
        QVERIFY(!h.model.hasRows());
        QCOMPARE(h.model.notice(), problem);
        QVERIFY(h.model.boardLabels().isEmpty());
        QVERIFY(h.model.packVoltageChart()->isEmpty());
    }

    void axisTicksFallOnRoundValuesAndTimes()
    {
        // Ticks fall at 0.05 V steps inside 3.18 to 3.31. A range of zero width gives none, and a
        // flat range at 2 is padded by 0.5 each way.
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
        // The third argument is the local offset in seconds. From 12:34, the first whole hour on a
        // six-hour step is 18:00.
        const QList<ChartTick> times =
            timeTicks(from.toMSecsSinceEpoch(), from.toMSecsSinceEpoch() + 24 * kHour, 8 * 3600);
        QStringList hours;
        for (const ChartTick &tick : times)
            hours << tick.text;
        QCOMPARE(hours, (QStringList{QStringLiteral("18:00"), QStringLiteral("00:00"),
                                     QStringLiteral("06:00"), QStringLiteral("12:00")}));

        // Long spans tick on the first of a month: every second one over half a year, every sixth over two
        // years.
        const auto tickTexts = [](const QList<ChartTick> &ticks) {
            QStringList out;
            for (const ChartTick &tick : ticks)
                out << tick.text;
            return out;
        };
        // Six days from 12:34 on the first of January tick at each local midnight, from the second
        // on.
        const qint64 day = 24 * kHour;
        // Some six days (the "All" of a week's recording) tick daily, by date: midnights all read "00:00".
        QCOMPARE(tickTexts(timeTicks(from.toMSecsSinceEpoch(), from.toMSecsSinceEpoch() + 6 * day, 8 * 3600)),
                 (QStringList{QStringLiteral("01-02"), QStringLiteral("01-03"), QStringLiteral("01-04"),
                              QStringLiteral("01-05"), QStringLiteral("01-06"), QStringLiteral("01-07")}));
        // Half a year from 2026-01-01 ticks on the first day of every second month, from 2026-03
        // to 2026-07.
        QCOMPARE(
            tickTexts(timeTicks(from.toMSecsSinceEpoch(), from.toMSecsSinceEpoch() + 182 * day, 8 * 3600)),
            (QStringList{QStringLiteral("2026-03"), QStringLiteral("2026-05"), QStringLiteral("2026-07")}));
        // Two years back from 2026-01-01 ticks every sixth month, from 2024-07 to 2026-01
        // inclusive.
        QCOMPARE(
            tickTexts(timeTicks(from.toMSecsSinceEpoch() - 730 * day, from.toMSecsSinceEpoch(), 8 * 3600)),
            (QStringList{QStringLiteral("2024-07"), QStringLiteral("2025-01"), QStringLiteral("2025-07"),
                         QStringLiteral("2026-01")}));
    }
};

QTEST_GUILESS_MAIN(TstHistoryModel)
#include "tst_history_model.moc"
