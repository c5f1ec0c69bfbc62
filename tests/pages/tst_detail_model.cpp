/*
 * Tests the detail page model, which turns each status answer into titled sections of
 * label-and-value rows. Each section's rows also reach QML as a nested list model. The tests write
 * answers at raw offsets, feed them through the page rig and read the sections back.
 */
#include "page_rig.h"
#include "pages/detail/detail_model.h"

#include <QTest>

class TstDetailModel : public QObject
{
    Q_OBJECT

    static QList<std::pair<QString, QString>> rowsOf(const DetailModel &model, int section)
    {
        return model.sections().at(section).rows;
    }

private slots:
    // Sets the global strings to Chinese before each test. The English expectations below still
    // hold, so the model takes its labels from the rig's screen language, not from this setting.
    void init() { S::setLocale(QStringLiteral("zh")); }

    void cardsRowsAndFormats()
    {
        PageRig rig;
        DetailModel model(rig.state(), rig.language);
        QVERIFY(!model.hasRecord());
        QCOMPARE(model.rowCount(), 0);

        StatusBlock block;
        // 5320 reads as 53.20 V and 8534 as 85.3 %. Offset 100 holds the sensor count, four, while
        // eight temperature slots follow it.
        block.u16(64, 5320).u16(70, 8534).u16(100, 4);
        for (int i = 0; i < 8; ++i)
            block.u16(102 + 2 * i, std::uint16_t(200 + i));
        // Two cells at 32915 and 33000 tenths of a millivolt, shown as 3291.5 and 3300.0 mV.
        block.u16(118, 2).u16(120, 32915).u16(122, 33000);
        rig.feed(block);

        QVERIFY(model.hasRecord());
        QCOMPARE(model.rowCount(), 4);
        const auto basic = rowsOf(model, 0);
        QCOMPARE(model.sections().at(0).title, QStringLiteral("Basic Info"));
        QCOMPARE(basic.at(0), std::pair(QStringLiteral("Total Voltage"), QStringLiteral("53.20 V")));
        QCOMPARE(basic.at(2), std::pair(QStringLiteral("SOC"), QStringLiteral("85.3 %")));
        QCOMPARE(basic.size(), 9);

        QCOMPARE(rowsOf(model, 1).size(), 4);

        // The count in the title is the device's, and so are the rows: slots beyond it are no sensors.
        QCOMPARE(model.sections().at(2).title, QStringLiteral("Temperature (4)"));
        const auto temps = rowsOf(model, 2);
        QCOMPARE(temps.size(), 4);
        // The fourth slot holds 203, shown as 20.3 °C.
        QCOMPARE(temps.at(3), std::pair(QStringLiteral("Temperature 4"), QStringLiteral("20.3 °C")));

        QCOMPARE(model.sections().at(3).title, QStringLiteral("Cell Voltage (2)"));
        QCOMPARE(rowsOf(model, 3).at(0), std::pair(QStringLiteral("Cell 1"), QStringLiteral("3291.5 mV")));
        QCOMPARE(rowsOf(model, 3).at(1), std::pair(QStringLiteral("Cell 2"), QStringLiteral("3300.0 mV")));

        // QML reads the rows as a list model with label and value roles.
        auto *rows = qobject_cast<QAbstractItemModel *>(
            model.data(model.index(3), DetailModel::RowsRole).value<QObject *>());
        QVERIFY(rows);
        QCOMPARE(rows->data(rows->index(0, 0), DetailRowsModel::ValueRole).toString(),
                 QStringLiteral("3291.5 mV"));
    }

    void noCellsLeavesOnlyTheTitle()
    {
        PageRig rig;
        DetailModel model(rig.state(), rig.language);
        rig.feed(StatusBlock().u16(118, 0));
        QCOMPARE(model.sections().at(3).title, QStringLiteral("Cell Voltage (0)"));
        QVERIFY(rowsOf(model, 3).isEmpty());
    }

    void labelsFollowTheScreenLanguageAtOnce()
    {
        PageRig rig;
        DetailModel model(rig.state(), rig.language);
        // A default answer is enough to give the model a record. The language switch alone must
        // then relabel the sections, with no further answer fed.
        rig.feed(StatusBlock());
        rig.state().localeProvider().set(QStringLiteral("zh"));
        QCOMPARE(model.sections().at(0).title, QStringLiteral("基础信息"));
    }
};

QTEST_GUILESS_MAIN(TstDetailModel)
#include "tst_detail_model.moc"
