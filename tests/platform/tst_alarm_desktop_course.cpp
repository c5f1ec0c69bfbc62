/*
 * Drives each simulated board scenario through the alarm monitor, alarm log and notifier into the
 * desktop notifications, then reads back what the private notification service recorded. The rig's
 * clock is stepped one simulated second at a time for 300 seconds, with events processed after
 * each step. Only Notify calls are compared. Each is flattened to replaces_id, summary, body and
 * urgency, so a row checks both the wording and that the back-to-normal notice replaces its alarm.
 */
#include "core/alarms/alarm_log.h"
#include "core/alarms/alarm_notifier.h"
#include "core/l10n/strings.h"
#include "notification_bus.h"
#include "platform/freedesktop_notifications.h"
#include "providers/alarm_monitor.h"
#include "providers/app_rig.h"

#include <QDBusArgument>
#include <QTest>

using namespace std::chrono_literals;

// Each scripted course of the simulated board, from the polled link through the alarm monitor to a real
// notification service on a private session bus: what the desktop is told, call by call.
class TstAlarmDesktopCourse : public QObject
{
    Q_OBJECT

private slots:
    // Runs before every row, so the English texts and decimal points in the expected bodies hold
    // whatever an earlier test set.
    void init() { S::setLocale(QStringLiteral("en")); }

    void courseOnTheDesktop_data()
    {
        QTest::addColumn<SimulationScenario>("scenario");
        // "replaces_id|summary|body|urgency" for each Notify, in order.
        QTest::addColumn<QStringList>("expected");
        const QString alarm = QStringLiteral("BMS-V16: alarm");
        const QString back = QStringLiteral("BMS-V16: back to normal");
        const auto call = [](int replaces, const QString &summary, const QString &body, int urgency) {
            // The two-argument arg() fills %2 and %3 in one pass, so text inside the summary or
            // body is never taken for a later marker.
            return QStringLiteral("%1|%2|%3|%4").arg(replaces).arg(summary, body).arg(urgency);
        };
        QTest::newRow("cell-overvoltage")
            << SimulationScenario::CellOvervoltage
            << QStringList{call(0, alarm, "Cell 7 at 3.670 V is above 3.600 V", 1),
                           call(1, back, "Cell 7 back to 3.518 V", 1)};
        QTest::newRow("overheat") << SimulationScenario::Overheat
                                  << QStringList{call(0, alarm, "MOS at 84.0 °C is above 82.0 °C", 1),
                                                 call(1, back, "MOS back to 75.3 °C", 1)};
        QTest::newRow("protection") << SimulationScenario::Protection
                                    << QStringList{call(0, alarm, "BMS protection: Charge OC (Level 1)", 2),
                                                   call(1, back, "BMS protection over", 1)};
        QTest::newRow("flaky-link") << SimulationScenario::FlakyLink
                                    << QStringList{call(0, alarm, "Link lost and not back within 30 s", 2),
                                                   call(1, back, "Link restored", 1)};
    }

    void courseOnTheDesktop()
    {
        QFETCH(SimulationScenario, scenario);
        QFETCH(QStringList, expected);
        // Each row gets its own bus and service, so ids start afresh; that is why every row
        // expects the back-to-normal notice to replace id 1.
        NotificationBus bus;
        QString error;
        QVERIFY2(bus.startBus(&error), qPrintable(error));
        QVERIFY2(bus.startService(&error), qPrintable(error));

        SimulationOptions options;
        options.scenario = scenario;
        AppRig rig(AppRig::bound(), options);
        AlarmLog log;
        AlarmMonitor monitor(rig.state, log, AlarmSettings{});
        FreedesktopNotifications desktop(bus.connection());
        // The board-name function gives a fixed name, so every summary in the expectations starts
        // with it.
        AlarmNotifier notifier(
            log, desktop, [](const QString &) { return QStringLiteral("BMS-V16"); }, &S::en);
        monitor.start();
        rig.state.start(AppRig::kPolling);
        QVERIFY(rig.connect());
        // A second at a time, so the service's answers (real time) come in between the events.
        for (int second = 0; second < 300; ++second) {
            // Stepping the clock only queues work; processEvents() lets the poll, monitor and
            // notifier run before the next simulated second.
            rig.clock.advance(1s);
            QCoreApplication::processEvents();
        }

        QStringList got;
        // Retries until the count matches; assigning inside the macro re-reads the service on each
        // try.
        QTRY_COMPARE((got = notifyCalls(bus)).size(), expected.size());
        QTest::qWait(100); // and nothing after
        // Compared after the pause, so a late extra Notify makes the row fail instead of slipping
        // past the size check.
        QCOMPARE(notifyCalls(bus), expected);
    }

private:
    static QStringList notifyCalls(const NotificationBus &bus)
    {
        QStringList calls;
        for (const NotificationBus::Call &call : bus.calls()) {
            if (call.method != QLatin1String("Notify"))
                continue;
            const QVariantList &a = call.arguments;
            // The hints dictionary (a{sv}) arrives as a D-Bus argument and must be cast to a map
            // before its urgency can be read.
            const auto hints = qdbus_cast<QVariantMap>(a.value(6));
            // Argument 1 is replaces_id, 3 the summary and 4 the body; other arguments are not
            // compared here.
            calls << QStringLiteral("%1|%2|%3|%4")
                         .arg(a.value(1).toUInt())
                         .arg(a.value(3).toString(), a.value(4).toString())
                         .arg(hints.value(QStringLiteral("urgency")).toInt());
        }
        return calls;
    }
};

QTEST_GUILESS_MAIN(TstAlarmDesktopCourse)
#include "tst_alarm_desktop_course.moc"
