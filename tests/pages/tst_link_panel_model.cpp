/*
 * Checks the link panel's rows. LinkPanelModel::rowsFor turns a LinkFigures record and one
 * language's texts into labelled rows, and durationText renders milliseconds as text. A live
 * LinkPanelModel over a PageRig follows the simulated board. The static checks use hand-built
 * figures in both languages. The live check connects, opens and closes the panel, and counts its
 * change signals while the rig's clock runs. init sets the global locale to Chinese before each
 * test, so English results must come from the texts passed in or from the rig's language, not from
 * the global setting.
 */
#include "core/ble/link_health.h"
#include "page_rig.h"
#include "pages/home/link_panel_model.h"

#include <QSignalSpy>
#include <QTest>

using namespace std::chrono_literals;

namespace {

// Looks a row up by key. A missing key returns a marker that names the key instead of an empty
// string, so a failing QCOMPARE shows which row was absent and cannot match an expected empty
// value by chance.
QString valueOf(const QList<LinkPanelRow> &rows, const QString &key)
{
    for (const LinkPanelRow &row : rows) {
        if (row.key == key)
            return row.value;
    }
    return QStringLiteral("<no row %1>").arg(key);
}

// Every row gets a value that differs from the default, and the expected texts in
// figuresInBothLanguages_data follow from these numbers. 297 answers of 300 requests gives 99 %.
// An RSSI age of 2400 ms shows as 2 s, a last answer 350 ms old as 0 s, and a 45 800 ms outage as
// 45 s, so ages round down to whole seconds.
LinkFigures busyLink()
{
    LinkFigures f;
    f.state = LinkState::Connected;
    f.uuidGroup = 1;
    f.payloadSize = 244;
    f.rssi = -63;
    f.rssiAgeMs = 2400;
    f.lastAnswerAgeMs = 350;
    f.requests = 300;
    f.answers = 297;
    f.rejected = 4;
    f.joined = 12;
    f.piecesDropped = 3;
    f.reconnects = 2;
    f.longestOutageMs = 45'800;
    return f;
}

} // namespace

class TstLinkPanelModel : public QObject
{
    Q_OBJECT

private slots:
    // Chinese is set globally before each test, so a row that read the global texts instead of the
    // texts passed to it would show in the wrong language and fail.
    void init() { S::setLocale(QStringLiteral("zh")); }

    // One row per language. The expected values follow the panel's row order, from the state down
    // to the longest outage, eleven in all. The UUID group 1 shows with the short FFF0.
    void figuresInBothLanguages_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QStringList>("values");
        QTest::newRow("en") << "en" << QStringList{"Connected", "1 · FFF0",
                                                   "244 bytes", "-63 dBm · 2 s ago",
                                                   "0 s ago",   "297 / 300 (99 %)",
                                                   "4",         "12",
                                                   "3",         "2",
                                                   "45 s"};
        QTest::newRow("zh") << "zh" << QStringList{"已连接",   "1 · FFF0",
                                                   "244 字节", "-63 dBm · 2 秒前",
                                                   "0 秒前",   "297 / 300 (99 %)",
                                                   "4",        "12",
                                                   "3",        "2",
                                                   "45 秒"};
    }

    // Every value is compared in order, so a row that is added, dropped or moved fails here. Each
    // label must also be non-empty, and the first row must be the state row.
    void figuresInBothLanguages()
    {
        QFETCH(QString, language);
        QFETCH(QStringList, values);
        const S &texts = S::of(language);
        const QList<LinkPanelRow> rows = LinkPanelModel::rowsFor(busyLink(), texts);
        QStringList shown;
        for (const LinkPanelRow &row : rows) {
            QVERIFY(!row.label.isEmpty());
            shown << row.value;
        }
        QCOMPARE(shown, values);
        QCOMPARE(rows.first().label, texts.linkStateLabel);
    }

    // Nothing known yet: no bridge, no reading, no answer; a long UUID shows in full.
    void unknownFigures()
    {
        // A default LinkFigures means nothing is known. Counts of zero show as 0 / 0 with no
        // percentage, and rows that need a reading show the placeholder texts instead of a zero.
        const S &en = S::en();
        QList<LinkPanelRow> rows = LinkPanelModel::rowsFor(LinkFigures{}, en);
        QCOMPARE(valueOf(rows, "state"), QStringLiteral("Not Connected"));
        QCOMPARE(valueOf(rows, "uuidGroup"), QStringLiteral("--"));
        QCOMPARE(valueOf(rows, "payloadSize"), QStringLiteral("--"));
        QCOMPARE(valueOf(rows, "rssi"), QStringLiteral("None yet"));
        QCOMPARE(valueOf(rows, "lastAnswer"), QStringLiteral("None yet"));
        QCOMPARE(valueOf(rows, "answers"), QStringLiteral("0 / 0"));
        QCOMPARE(valueOf(rows, "longestOutage"), QStringLiteral("None yet"));

        // A lost link with UUID group 3. The group number is followed by that group's UUID written
        // in full, where group 1 in busyLink shows only the short form.
        LinkFigures waiting;
        waiting.state = LinkState::Lost;
        waiting.uuidGroup = 3;
        rows = LinkPanelModel::rowsFor(waiting, en);
        QCOMPARE(valueOf(rows, "state"), QStringLiteral("Link lost"));
        QCOMPARE(valueOf(rows, "uuidGroup"), QStringLiteral("3 · 55535343-FE7D-4AE5-8FA9-9FAFD205E455"));
    }

    // The boundaries of durationText. 999 ms rounds down to 0 s, 59 999 ms is still 59 s, and 60
    // 000 ms switches to minutes plus seconds. From an hour on the seconds are dropped: 26 h 5 min
    // 30 s shows as 26 h 5 min, so hours past a day do not wrap into days.
    void durations_data()
    {
        QTest::addColumn<qint64>("ms");
        QTest::addColumn<QString>("en");
        QTest::addColumn<QString>("zh");
        QTest::newRow("under a second") << qint64(999) << "0 s"
                                        << "0 秒";
        QTest::newRow("seconds") << qint64(59'999) << "59 s"
                                 << "59 秒";
        QTest::newRow("a minute") << qint64(60'000) << "1 min 0 s"
                                  << "1 分 0 秒";
        QTest::newRow("minutes") << qint64(3'599'000) << "59 min 59 s"
                                 << "59 分 59 秒";
        QTest::newRow("hours") << qint64(26 * 3'600'000 + 5 * 60'000 + 30'000) << "26 h 5 min"
                               << "26 小时 5 分";
    }

    // Each duration is checked in both languages from the same millisecond value, so the units
    // change while the numbers stay the same.
    void durations()
    {
        QFETCH(qint64, ms);
        QFETCH(QString, en);
        QFETCH(QString, zh);
        QCOMPARE(LinkPanelModel::durationText(ms, S::en()), en);
        QCOMPARE(LinkPanelModel::durationText(ms, S::zh()), zh);
    }

    // Over the simulated board: the panel shows the live figures in the screen's language and refreshes
    // every second while open, and only then.
    void refreshesWhileOpen()
    {
        // A live panel over the simulated board. After two seconds of the rig's clock the
        // connection has settled and the rows show the board's figures.
        PageRig rig;
        LinkPanelModel panel(rig.state(), rig.language);
        rig.state().start();
        QVERIFY(rig.app.connect());
        rig.run(2s);
        QCOMPARE(valueOf(panel.rows(), "state"), QStringLiteral("Connected"));
        QCOMPARE(valueOf(panel.rows(), "payloadSize"), QStringLiteral("244 bytes"));

        // request only emits openRequested. The panel stays closed until open is called, so no
        // refresh has started yet.
        QSignalSpy requested(&panel, &LinkPanelModel::openRequested);
        panel.request();
        QCOMPARE(requested.count(), 1);
        QVERIFY(!panel.isOpen());

        // The spies are created before open, so the refresh that open itself causes is counted:
        // one change on opening plus one per second over three seconds gives 1 + 3.
        QSignalSpy changed(&panel, &LinkPanelModel::changed);
        QSignalSpy resets(panel.rowsModel(), &QAbstractItemModel::modelReset);
        QSignalSpy updates(panel.rowsModel(), &QAbstractItemModel::dataChanged);
        panel.open();
        QVERIFY(panel.isOpen());
        QCOMPARE(panel.rowsModel()->rows(), panel.rows());
        rig.run(3s);
        QCOMPARE(changed.count(), 1 + 3);
        // The lines stay; only texts that moved (the ages, the counts) are updated.
        QCOMPARE(resets.count(), 1);
        QVERIFY(updates.count() >= 3);
        // The row model keeps all eleven rows, the same rows rowsFor returns for a connected link.
        QCOMPARE(panel.rowsModel()->rows().size(), 11);
        // After close, three more seconds add a single change and no per-second refreshes, so the
        // count grows only to 1 + 3 + 1.
        panel.close();
        rig.run(3s);
        QCOMPARE(changed.count(), 1 + 3 + 1);

        // Setting the locale through the state's provider renders the rows again in Chinese at
        // once, even though the panel is closed.
        rig.state().localeProvider().set(QStringLiteral("zh"));
        QCOMPARE(valueOf(panel.rows(), "state"), QStringLiteral("已连接"));
    }
};

QTEST_GUILESS_MAIN(TstLinkPanelModel)
#include "tst_link_panel_model.moc"
