#include "core/alarms/alarm_log.h"
#include "core/alarms/alarm_notifier.h"
#include "core/l10n/strings.h"
#include "notification_bus.h"
#include "platform/freedesktop_notifications.h"
#include "support/alarm_events.h"
#include "support/log_capture.h"

#include <QDBusArgument>
#include <QTest>

using namespace alarm_events;

namespace {

// One Notify call as the service received it.
struct Notify
{
    quint32 replacesId = 0;
    QString summary;
    QString body;
    int urgency = -1;

    bool operator==(const Notify &) const = default;
};

char *toString(const Notify &n)
{
    return QTest::toString(QStringLiteral("Notify(replaces %1, \"%2\", \"%3\", urgency %4)")
                               .arg(n.replacesId)
                               .arg(n.summary, n.body)
                               .arg(n.urgency));
}

// The calls in order: "Notify(...)" for each Notify, "Close(id)" for each CloseNotification.
struct Received
{
    QList<Notify> notifies;
    QStringList sequence;
    QString problem; // an argument other than the ones this program always sends
};

Received received(const NotificationBus &bus)
{
    Received result;
    for (const NotificationBus::Call &call : bus.calls()) {
        if (call.method == QLatin1String("CloseNotification")) {
            result.sequence << QStringLiteral("Close(%1)").arg(call.arguments.value(0).toUInt());
            continue;
        }
        if (call.method != QLatin1String("Notify"))
            continue;
        const QVariantList &a = call.arguments;
        if (a.size() != 8) {
            result.problem = QStringLiteral("Notify with %1 arguments").arg(a.size());
            continue;
        }
        const auto hints = qdbus_cast<QVariantMap>(a.at(6));
        if (a.at(0).toString() != QLatin1String("Ohmtrail") ||
            a.at(2).toString() != QLatin1String("io.github.ohmtrail.Ohmtrail") ||
            hints.value(QStringLiteral("desktop-entry")).toString() !=
                QLatin1String("io.github.ohmtrail.Ohmtrail") ||
            hints.value(QStringLiteral("urgency")).metaType() != QMetaType::fromType<uchar>() ||
            a.at(7).toInt() != -1)
            result.problem = QStringLiteral("unexpected Notify arguments: %1").arg(QDebug::toString(a));
        const Notify notify{a.at(1).toUInt(), a.at(3).toString(), a.at(4).toString(),
                            hints.value(QStringLiteral("urgency")).toInt()};
        result.notifies << notify;
        result.sequence << QStringLiteral("Notify(%1)").arg(notify.replacesId);
    }
    return result;
}

QString boardName(const QString &)
{
    return QStringLiteral("BMS-V16");
}

} // namespace

// The notifications of alarm events against a real notification service on a private session bus.
class TstFreedesktopNotifications : public QObject
{
    Q_OBJECT

    static void start(NotificationBus &bus, bool withService = true)
    {
        QString error;
        QVERIFY2(bus.startBus(&error), qPrintable(error));
        if (withService)
            QVERIFY2(bus.startService(&error), qPrintable(error));
    }

private slots:
    // Events seconds apart, as a course of the board gives them: each episode is one notification,
    // replaced by its "back to normal" through replaces_id; a new episode of the same cell closes the
    // old one and starts afresh.
    void episodesOnTheDesktop()
    {
        NotificationBus bus;
        start(bus);
        if (QTest::currentTestFailed())
            return;
        AlarmLog log;
        FreedesktopNotifications desktop(bus.connection());
        AlarmNotifier notifier(log, desktop, boardName, &S::en);

        const QList<AlarmEvent> course{cellHigh(7), protection(AlarmState::Raised), cellBack(7),
                                       protection(AlarmState::Cleared), cellHigh(7)};
        const QList<int> callsAfter{1, 2, 3, 4, 6};
        for (qsizetype i = 0; i < course.size(); ++i) {
            log.add(course.at(i));
            QTRY_COMPARE(received(bus).sequence.size(), callsAfter.at(i));
        }

        const Received got = received(bus);
        QVERIFY2(got.problem.isEmpty(), qPrintable(got.problem));
        QCOMPARE(got.sequence,
                 (QStringList{"Notify(0)", "Notify(0)", "Notify(1)", "Notify(2)", "Close(1)", "Notify(0)"}));
        const QString alarm = QStringLiteral("BMS-V16: alarm");
        const QString back = QStringLiteral("BMS-V16: back to normal");
        QCOMPARE(got.notifies, (QList<Notify>{
                                   {0, alarm, QStringLiteral("Cell 7 at 3.652 V is above 3.600 V"), 1},
                                   {0, alarm, QStringLiteral("Protection: Cell OV"), 2},
                                   {1, back, QStringLiteral("Cell 7 back to 3.412 V"), 1},
                                   {2, back, QStringLiteral("Protection over"), 1},
                                   {0, alarm, QStringLiteral("Cell 7 at 3.652 V is above 3.600 V"), 1},
                               }));
    }

    // Events faster than the service answers: what follows an unanswered Notify of the same key waits
    // for its id and replaces it; a close in between drops the superseded "back to normal".
    void eventsFasterThanTheService()
    {
        NotificationBus bus;
        start(bus);
        if (QTest::currentTestFailed())
            return;
        AlarmLog log;
        FreedesktopNotifications desktop(bus.connection());
        AlarmNotifier notifier(log, desktop, boardName, &S::en);

        log.add(cellHigh(7));
        log.add(cellBack(7));
        QTRY_COMPARE(received(bus).sequence, (QStringList{"Notify(0)", "Notify(1)"}));

        log.add(cellHigh(8));
        log.add(cellBack(8));
        log.add(cellHigh(8));
        QTRY_COMPARE(received(bus).sequence.size(), 5);
        QTest::qWait(100); // nothing further comes
        const Received got = received(bus);
        QCOMPARE(got.sequence, (QStringList{"Notify(0)", "Notify(1)", "Notify(0)", "Close(2)", "Notify(0)"}));
        QCOMPARE(got.notifies.last().body, QStringLiteral("Cell 8 at 3.652 V is above 3.600 V"));
    }

    // Without the service (or without a bus) the first failure is logged once and the rest is dropped;
    // a service that starts later is used from then on.
    void missingServiceIsLoggedOnce()
    {
        NotificationBus bus;
        start(bus, false);
        if (QTest::currentTestFailed())
            return;
        LogCapture log("ohmtrail.notifications");
        FreedesktopNotifications desktop(bus.connection());
        const DesktopNotification alarm{QStringLiteral("BMS-V16: alarm"), QStringLiteral("Cell 7"), {}};
        desktop.show(QStringLiteral("a"), alarm);
        desktop.show(QStringLiteral("b"), alarm);
        desktop.show(QStringLiteral("a"), alarm);
        desktop.close(QStringLiteral("b"));
        QTRY_COMPARE(log.lines().size(), 1);
        QTest::qWait(100);
        QCOMPARE(log.lines().size(), 1);
        QVERIFY2(log.lines().first().contains(QLatin1String("org.freedesktop.Notifications")),
                 qPrintable(log.lines().first()));

        QString error;
        QVERIFY2(bus.startService(&error), qPrintable(error));
        desktop.show(QStringLiteral("a"), alarm);
        QTRY_COMPARE(received(bus).sequence, QStringList{"Notify(0)"});
        QCOMPARE(log.lines().size(), 1);

        FreedesktopNotifications nowhere(QDBusConnection(QStringLiteral("not-a-connection")));
        log.clear();
        nowhere.show(QStringLiteral("a"), alarm);
        nowhere.show(QStringLiteral("a"), alarm);
        nowhere.close(QStringLiteral("a"));
        QCOMPARE(log.lines().size(), 1);
        QVERIFY2(log.lines().first().contains(QLatin1String("no session bus")),
                 qPrintable(log.lines().first()));
    }
};

QTEST_GUILESS_MAIN(TstFreedesktopNotifications)
#include "tst_freedesktop_notifications.moc"
