/*
 * Checks the alarm page's view model against an alarm log. Events added to the log must move the
 * banner's text, count and colour, the list of active and past alarms, and the active count. A
 * language switch must rename list sections and states without rebuilding the list. Each test
 * builds a Window, which is the page rig plus its own log and model, adds events through the log
 * only, and reads the results back through the model's properties and the list's item roles, as
 * the page would.
 */
#include "core/alarms/alarm_log.h"
#include "core/models/status_colors.h"
#include "page_rig.h"
#include "pages/alarms/alarms_model.h"
#include "support/alarm_events.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTest>

using namespace alarm_events;

namespace {

// Expected colours for the banner and the list rows, built from the same status colour values the
// model draws from.
const QColor kRed = QColor::fromRgba(StatusColor::red);
const QColor kOrange = QColor::fromRgba(StatusColor::orange);
const QColor kGreen = QColor::fromRgba(StatusColor::green);

// One list row as the page reads it through the item roles; the defaulted equality lets whole
// lists of rows be compared in one QCOMPARE.
struct Row
{
    QString section;
    QString time;
    QString text;
    QString state;
    QColor color;

    bool operator==(const Row &) const = default;
};

// QCOMPARE prints a failing Row through this overload, found by argument lookup because Row sits
// in the same namespace; the text shows section, time, text, state and colour name.
char *toString(const Row &r)
{
    return QTest::toString(
        QStringLiteral("[%1] %2 %3 (%4, %5)").arg(r.section, r.time, r.text, r.state, r.color.name()));
}

// Reads every row back through the model's roles rather than its internals, so the tests see the
// same values the page's delegates would.
QList<Row> rows(const AlarmListModel &list)
{
    QList<Row> result;
    for (int i = 0; i < list.rowCount(); ++i) {
        const QModelIndex at = list.index(i);
        result << Row{
            at.data(AlarmListModel::SectionRole).toString(), at.data(AlarmListModel::TimeRole).toString(),
            at.data(AlarmListModel::TextRole).toString(), at.data(AlarmListModel::StateRole).toString(),
            at.data(AlarmListModel::ColorRole).value<QColor>()};
    }
    return result;
}

} // namespace

class TstAlarmsModel : public QObject
{
    Q_OBJECT

    struct Window : PageRig
    {
        // The log is declared before the model, so it is built first and already exists when the
        // model is handed a reference to it.
        Window() : model(log, language) {}
        AlarmLog log;
        AlarmsModel model;
    };

private slots:
    // The banner shows the newest active alarm and how many are active, red while a protection or a
    // lost link is among them, and goes when the last one clears.
    void bannerFollowsTheActiveAlarms()
    {
        Window window;
        AlarmsModel &banner = window.model;
        QSignalSpy changed(&banner, &AlarmsModel::changed);
        QVERIFY(!banner.bannerShown());

        struct Step
        {
            AlarmEvent event;
            QString text; // empty: no banner
            QString count;
            QColor color;
        };
        // Trace: cell 7 alone gives orange and one active. The protection, as the newest, takes
        // the text and turns the banner red. Cell 8 is newest next, but red stays while the
        // protection is active. Once the protection clears, the newest left is cell 8, in orange.
        // Clearing 8 brings back cell 7. Clearing 7 hides the banner, with the colour left at
        // orange.
        const QList<Step> steps{
            {cellHigh(7), QStringLiteral("Cell 7 at 3.652 V is above 3.600 V"), QStringLiteral("1 active"),
             kOrange},
            {protection(AlarmState::Raised), QStringLiteral("Protection: Cell OV"),
             QStringLiteral("2 active"), kRed},
            {cellHigh(8), QStringLiteral("Cell 8 at 3.652 V is above 3.600 V"), QStringLiteral("3 active"),
             kRed},
            {protection(AlarmState::Cleared), QStringLiteral("Cell 8 at 3.652 V is above 3.600 V"),
             QStringLiteral("2 active"), kOrange},
            {cellBack(8), QStringLiteral("Cell 7 at 3.652 V is above 3.600 V"), QStringLiteral("1 active"),
             kOrange},
            {cellBack(7), {}, {}, kOrange},
        };
        for (const Step &step : steps) {
            changed.clear();
            window.log.add(step.event);
            // Each added event must emit exactly one change signal, whatever it alters.
            QCOMPARE(changed.size(), 1);
            QCOMPARE(banner.bannerShown(), !step.text.isEmpty());
            QCOMPARE(banner.bannerText(), step.text);
            QCOMPARE(banner.countText(), step.count);
            QCOMPARE(banner.bannerColor(), step.color);
        }
    }

    // The list: the active alarms first, then every event, newest first, with local time, text and
    // state; a language switch renames states and sections in place.
    void listShowsActiveThenRecent()
    {
        Window window;
        AlarmListModel &list = *window.model.list();
        QAbstractItemModelTester tester(&list, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QCOMPARE(list.rowCount(), 0);

        window.log.add(cellHigh(7, 1714550400000));                    // 08:00:00 UTC
        window.log.add(protection(AlarmState::Raised, 1714550430000)); // 08:00:30
        window.log.add(cellBack(7, 1714550460000));                    // 08:01:00
        const QString cellText = QStringLiteral("Cell 7 at 3.652 V is above 3.600 V");
        // Only the protection is still active, since cell 7's alarm cleared at 08:01:00. The
        // recent section lists all three events newest first, with the clearing in green.
        QCOMPARE(rows(list), (QList<Row>{
                                 {"Active", "05-01 08:00:30", "Protection: Cell OV", "Raised", kRed},
                                 {"Recent", "05-01 08:01:00", "Cell 7 back to 3.412 V", "Cleared", kGreen},
                                 {"Recent", "05-01 08:00:30", "Protection: Cell OV", "Raised", kRed},
                                 {"Recent", "05-01 08:00:00", cellText, "Raised", kOrange},
                             }));

        // A single dataChanged and no reset: the switch rewrites the existing rows in place while
        // the model tester watches the model's consistency.
        QSignalSpy changedRows(&list, &QAbstractItemModel::dataChanged);
        window.state().localeProvider().set(QStringLiteral("zh"));
        QCOMPARE(changedRows.size(), 1);
        const QList<Row> chinese = rows(list);
        // The alarm texts keep the words they were built with; only the section and state words
        // follow the new language.
        QCOMPARE(chinese.first(), (Row{"进行中", "05-01 08:00:30", "Protection: Cell OV", "触发", kRed}));
        QCOMPARE(chinese.at(1).section, QStringLiteral("最近"));
        QCOMPARE(chinese.at(1).state, QStringLiteral("已恢复"));
        QCOMPARE(window.model.countText(), QStringLiteral("1 个进行中"));
    }

    // The device bar's button reaches the list at all times: it counts the active alarms, and every event
    // since the start stays in the list, also long after the last one cleared.
    void everyAlarmSinceTheStartStaysReachable()
    {
        Window window;
        AlarmsModel &alarms = window.model;
        QVERIFY(alarms.listEmpty());
        QCOMPARE(alarms.activeCount(), 0);
        window.log.add(cellHigh(7, 1714550400000));
        window.log.add(protection(AlarmState::Raised, 1714550430000));
        QCOMPARE(alarms.activeCount(), 2);
        QVERIFY(!alarms.listEmpty());
        // Four hundred clear-and-raise pairs for cell 7 add 800 events, and the list must still
        // hold every one of them.
        constexpr int kEpisodes = 400;
        for (int i = 0; i < kEpisodes; ++i) {
            window.log.add(cellBack(7, 1714550460000 + i * 2000));
            window.log.add(cellHigh(7, 1714550461000 + i * 2000));
        }
        window.log.add(cellBack(7, 1714560000000));
        window.log.add(protection(AlarmState::Cleared, 1714560001000));
        QCOMPARE(alarms.activeCount(), 0);
        QVERIFY(!alarms.bannerShown());
        // No alarm is active at the end, so every row is an event: the two first raises, the 800
        // from the loop and the two final clears, 804 in all.
        QCOMPARE(alarms.list()->rowCount(), 2 + 2 * kEpisodes + 2);
        const QModelIndex oldest = alarms.list()->index(alarms.list()->rowCount() - 1);
        // The list is newest first, so its last row is the very first event.
        QCOMPARE(oldest.data(AlarmListModel::TimeRole).toString(), QStringLiteral("05-01 08:00:00"));
    }

    // An episode closed without its end (the user let the link go) leaves the count and the banner too.
    void closedEpisodesLeaveTheCount()
    {
        Window window;
        AlarmsModel &alarms = window.model;
        QAbstractItemModelTester tester(alarms.list(),
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        const AlarmEvent high = cellHigh(7, 1714550400000);
        window.log.add(high);
        QCOMPARE(alarms.activeCount(), 1);
        QSignalSpy changed(&alarms, &AlarmsModel::changed);
        // Closing the device ends its open episode without adding an event: one change, nothing
        // active, and the list still holds only the raise.
        window.log.closeDevice(high.device);
        QCOMPARE(changed.size(), 1);
        QCOMPARE(alarms.activeCount(), 0);
        QVERIFY(!alarms.bannerShown());
        QCOMPARE(alarms.list()->rowCount(), 1); // the raised event stays among the events
    }
};

QTEST_GUILESS_MAIN(TstAlarmsModel)
#include "tst_alarms_model.moc"
