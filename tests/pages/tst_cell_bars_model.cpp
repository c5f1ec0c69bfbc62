/*
 * Tests the cell bar page in two parts. The first is the pure CellBars calculation of the lowest
 * and highest cell and of the voltage scale the bars are drawn on, driven by a data table. The
 * second is the list model, which follows each status answer fed through the page rig. Answers are
 * built with withCells, which writes the cell count and the raw voltages where the live-data
 * holder reads them.
 */
#include "page_rig.h"
#include "pages/cells/cell_bars_model.h"

#include <QSignalSpy>
#include <QTest>

namespace {

// A status block with these cell voltages (in 0.1 mV, as the board sends them).
StatusBlock withCells(const QList<int> &tenthsOfMillivolts)
{
    StatusBlock block;
    // The count goes at offset 118, and the cells follow it two bytes apart from 120, in tenths of
    // a millivolt, so 33000 is 3.300 V.
    block.u16(118, std::uint16_t(tenthsOfMillivolts.size()));
    for (qsizetype i = 0; i < tenthsOfMillivolts.size(); ++i)
        block.u16(120 + 2 * i, std::uint16_t(tenthsOfMillivolts.at(i)));
    return block;
}

} // namespace

class TstCellBarsModel : public QObject
{
    Q_OBJECT

private slots:
    void lowestHighestAndScale_data()
    {
        QTest::addColumn<QList<double>>("volts");
        QTest::addColumn<int>("lowest");
        QTest::addColumn<int>("highest");
        QTest::addColumn<double>("scaleLow");
        QTest::addColumn<double>("scaleHigh");
        // With fewer than two distinct values there is nothing to mark, so both indices are -1. A
        // single 3.305 V cell still gets a scale of 3.28 to 3.31, which leaves it 25 mV above the
        // floor.
        QTest::newRow("no cells") << QList<double>{} << -1 << -1 << 0.0 << 0.0;
        QTest::newRow("one cell: nothing to mark") << QList<double>{3.305} << -1 << -1 << 3.28 << 3.31;
        QTest::newRow("all equal: nothing to mark")
            << QList<double>{3.3, 3.3, 3.3} << -1 << -1 << 3.28 << 3.31;
        // The lows tie at indices 1 and 3, and the highs at 2 and 4; the first of each wins.
        QTest::newRow("first of equal lows and highs")
            << QList<double>{3.301, 3.290, 3.312, 3.290, 3.312} << 1 << 2 << 3.27 << 3.32;
        QTest::newRow("wide spread") << QList<double>{2.95, 3.65, 3.30} << 0 << 1 << 2.93 << 3.66;
    }

    void lowestHighestAndScale()
    {
        QFETCH(QList<double>, volts);
        QFETCH(int, lowest);
        QFETCH(int, highest);
        QFETCH(double, scaleLow);
        QFETCH(double, scaleHigh);
        const CellBars bars = CellBars::of(volts);
        QCOMPARE(bars.lowest, lowest);
        QCOMPARE(bars.highest, highest);
        QVERIFY2(qAbs(bars.scaleLow - scaleLow) < 1e-9 && qAbs(bars.scaleHigh - scaleHigh) < 1e-9,
                 qPrintable(QStringLiteral("%1..%2").arg(bars.scaleLow).arg(bars.scaleHigh)));
        // Every bar shows, none overflows: the lowest stands 20 mV or more above the floor.
        for (int i = 0; i < volts.size(); ++i) {
            QVERIFY(bars.fraction(i) > 0 && bars.fraction(i) < 1);
            QVERIFY(volts.at(i) - bars.scaleLow >= CellBars::kBelowLowest - 1e-9);
        }
    }

    void followsTheLiveRecord()
    {
        PageRig rig;
        CellBarsModel model(rig.state(), rig.language);
        QCOMPARE(model.rowCount(), 0);
        QSignalSpy shape(&model, &CellBarsModel::shapeChanged);
        QSignalSpy values(&model, &QAbstractItemModel::dataChanged);

        // The cells are 3.3000, 3.2900, 3.3120 and 3.3050 V. The second is lowest and the third
        // highest, 22 mV apart, and the lowest is named by its one-based number, cell 2.
        rig.feed(withCells({33000, 32900, 33120, 33050}));
        QCOMPARE(model.rowCount(), 4);
        QCOMPARE(shape.size(), 1);
        const auto role = [&](int row, CellBarsModel::Role r) { return model.data(model.index(row), r); };
        QCOMPARE(role(1, CellBarsModel::LowestRole).toBool(), true);
        QCOMPARE(role(2, CellBarsModel::HighestRole).toBool(), true);
        QCOMPARE(role(0, CellBarsModel::LowestRole).toBool() || role(0, CellBarsModel::HighestRole).toBool(),
                 false);
        QCOMPARE(role(1, CellBarsModel::VoltsTextRole).toString(), QStringLiteral("3.290"));
        QCOMPARE(model.spreadText(), QStringLiteral("22 mV"));
        QCOMPARE(model.lowestText(), S::en().cellNumber.arg(2) + QStringLiteral(": 3.290 V"));
        QVERIFY(role(2, CellBarsModel::FractionRole).toDouble() >
                role(0, CellBarsModel::FractionRole).toDouble());

        // Same count: the bars are updated in place; the same values again change nothing.
        rig.feed(withCells({33000, 33200, 33120, 33050}));
        // There is still only one shapeChanged, since the count stayed at four. The new values
        // arrive as a single dataChanged, and the marks move to index 0 at 3.3000 V and index 1 at
        // 3.3200 V.
        QCOMPARE(shape.size(), 1);
        QCOMPARE(values.size(), 1);
        QCOMPARE(role(0, CellBarsModel::LowestRole).toBool(), true);
        QCOMPARE(role(1, CellBarsModel::HighestRole).toBool(), true);
        rig.feed(withCells({33000, 33200, 33120, 33050}));
        // An identical answer emits no further dataChanged.
        QCOMPARE(values.size(), 1);
    }
};

QTEST_GUILESS_MAIN(TstCellBarsModel)
#include "tst_cell_bars_model.moc"
