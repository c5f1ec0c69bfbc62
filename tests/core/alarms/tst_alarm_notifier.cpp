/*
 * Checks how AlarmNotifier turns alarm events into desktop notifications. Once it is built on a
 * log and a desktop sink, each event added to the log becomes a show or close call, which a
 * recording sink keeps for comparison. A raised event and its cleared event share one key, so the
 * end replaces the alert, and a later episode of the same cell closes the old end and alerts
 * again. notificationFor is called directly to check titles, taken from the name lookup, the
 * device identifier or a fixed fallback. It also checks urgencies: critical for raised protection
 * and lost link, normal in the other rows.
 */
#include "core/alarms/alarm_log.h"
#include "core/alarms/alarm_notifier.h"
#include "core/l10n/strings.h"
#include "support/alarm_events.h"

#include <QTest>

using namespace alarm_events;
using Urgency = DesktopNotification::Urgency;

namespace {

// Records what the notifier asks of the desktop.
class RecordingNotifications : public DesktopNotifications
{
public:
    // One recorded request; for a close the notification stays default-built.
    struct Call
    {
        QString op; // "show" or "close"
        QString key;
        DesktopNotification notification;
    };

    void show(const QString &key, const DesktopNotification &notification) override
    {
        calls << Call{QStringLiteral("show"), key, notification};
    }
    void close(const QString &key) override { calls << Call{QStringLiteral("close"), key, {}}; }

    QList<Call> calls;
};

// Name lookup handed to the notifier: only kBoard has a name, and the empty result for any other
// id makes the title fall back.
QString names(const QString &id)
{
    return id == kBoard ? QStringLiteral("BMS-V16") : QString();
}

} // namespace

class TstAlarmNotifier : public QObject
{
    Q_OBJECT

private slots:
    // An episode is one notification: raised, then replaced by its "back to normal". Another cell is a
    // notification of its own.
    void episodeIsOneNotificationReplacedByItsEnd()
    {
        AlarmLog log;
        RecordingNotifications desktop;
        // The notifier reacts to log.add by itself, so the test only adds events and reads the
        // recorded calls.
        AlarmNotifier notifier(log, desktop, names, &S::en);

        log.add(cellHigh(7));
        log.add(cellHigh(8));
        log.add(cellBack(7));

        QCOMPARE(desktop.calls.size(), 3);
        const auto &[op1, key7, raised] = desktop.calls.at(0);
        QCOMPARE(op1, QStringLiteral("show"));
        QCOMPARE(raised, (DesktopNotification{QStringLiteral("BMS-V16: alarm"),
                                              QStringLiteral("Cell 7 at 3.652 V is above 3.600 V"),
                                              Urgency::Normal}));
        // Cell 8's alert has another key, so it doesn't replace cell 7's.
        QVERIFY(desktop.calls.at(1).key != key7);
        const auto &[op3, key3, cleared] = desktop.calls.at(2);
        QCOMPARE(op3, QStringLiteral("show"));
        // The end reuses the raise's key, so the desktop replaces the alert.
        QCOMPARE(key3, key7);
        QCOMPARE(cleared, (DesktopNotification{QStringLiteral("BMS-V16: back to normal"),
                                               QStringLiteral("Cell 7 back to 3.412 V"), Urgency::Normal}));
    }

    // A new episode of the same cell takes the old "back to normal" away and alerts afresh; a raised
    // event while the episode's notification still says "raised" just replaces it.
    void newEpisodeClosesTheOldEnd()
    {
        AlarmLog log;
        RecordingNotifications desktop;
        AlarmNotifier notifier(log, desktop, names, &S::en);

        log.add(cellHigh(7));
        log.add(cellBack(7));
        log.add(cellHigh(7));
        log.add(cellHigh(7));

        QStringList ops;
        for (const auto &call : std::as_const(desktop.calls))
            ops << call.op;
        // The sequence is: show the raise, show the back-to-normal, close that old end, show the
        // new raise, then show again as the repeated raise replaces it under the same key.
        QCOMPARE(ops, (QStringList{"show", "show", "close", "show", "show"}));
        for (const auto &call : std::as_const(desktop.calls))
            QCOMPARE(call.key, desktop.calls.first().key);
    }

    void urgencyTitleAndBoard_data()
    {
        QTest::addColumn<AlarmEvent>("event");
        QTest::addColumn<bool>("chinese");
        QTest::addColumn<QString>("title");
        QTest::addColumn<Urgency>("urgency");

        AlarmEvent linkLost = make(AlarmKind::LinkLost, AlarmState::Raised, QStringLiteral("Link lost"));
        AlarmEvent linkBack = make(AlarmKind::LinkLost, AlarmState::Cleared, QStringLiteral("Link back"));
        AlarmEvent lowSoc = make(AlarmKind::LowSoc, AlarmState::Raised, QStringLiteral("SOC 18 %"));
        AlarmEvent mosHot =
            make(AlarmKind::MosOverTemperature, AlarmState::Raised, QStringLiteral("MOS 88 °C"));
        AlarmEvent otherBoard = cellHigh(1);
        otherBoard.device = QStringLiteral("AA:BB:CC:DD:EE:FF");
        AlarmEvent noBoard = cellHigh(1);
        noBoard.device.clear();

        QTest::newRow("protection raised")
            << protection(AlarmState::Raised) << false << "BMS-V16: alarm" << Urgency::Critical;
        QTest::newRow("protection cleared")
            << protection(AlarmState::Cleared) << false << "BMS-V16: back to normal" << Urgency::Normal;
        QTest::newRow("link lost") << linkLost << false << "BMS-V16: alarm" << Urgency::Critical;
        QTest::newRow("link back") << linkBack << false << "BMS-V16: back to normal" << Urgency::Normal;
        QTest::newRow("cell") << cellHigh(3) << false << "BMS-V16: alarm" << Urgency::Normal;
        QTest::newRow("low soc") << lowSoc << false << "BMS-V16: alarm" << Urgency::Normal;
        QTest::newRow("mos temperature") << mosHot << false << "BMS-V16: alarm" << Urgency::Normal;
        // This identifier has no name, so the title shows it instead.
        QTest::newRow("unnamed board: its identifier")
            << otherBoard << false << "AA:BB:CC:DD:EE:FF: alarm" << Urgency::Normal;
        // An empty identifier gives the fixed Unknown Device text.
        QTest::newRow("no identifier") << noBoard << false << "Unknown Device: alarm" << Urgency::Normal;
        // Chinese titles join name and word with a full-width colon.
        QTest::newRow("chinese raised")
            << protection(AlarmState::Raised) << true << "BMS-V16：告警" << Urgency::Critical;
        QTest::newRow("chinese cleared") << cellBack(2) << true << "BMS-V16：已恢复正常" << Urgency::Normal;
    }

    void urgencyTitleAndBoard()
    {
        QFETCH(AlarmEvent, event);
        QFETCH(bool, chinese);
        QFETCH(QString, title);
        QFETCH(Urgency, urgency);
        AlarmLog log;
        RecordingNotifications desktop;
        AlarmNotifier notifier(log, desktop, names, chinese ? &S::zh : &S::en);

        // The body is the event's own text, unchanged.
        const DesktopNotification shown = notifier.notificationFor(event);
        QCOMPARE(shown.title, title);
        QCOMPARE(shown.body, event.text);
        QCOMPARE(shown.urgency, urgency);
    }
};

QTEST_GUILESS_MAIN(TstAlarmNotifier)
#include "tst_alarm_notifier.moc"
