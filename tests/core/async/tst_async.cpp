/*
 * Tests coroutine helpers that return QFuture, run against a virtual clock. Coroutines resume only
 * when the clock is advanced or settled, and exceptions cross co_await into callers and into the
 * future. Waits end in cancellation when their owning QObject or the clock itself is destroyed. A
 * repeating ClockTimer is checked as well.
 */
#include "core/async/async.h"
#include "sim/virtual_clock.h"

#include <QTest>

using namespace std::chrono_literals;

namespace {

// Resumes only after the virtual clock has moved 100 ms.
QFuture<int> addLater(Clock &clock, int a, int b)
{
    co_await clock.delay(100ms);
    co_return a + b;
}

QFuture<int> failLater(Clock &clock)
{
    co_await clock.delay(10ms);
    // The exception ends up in the returned future, where result() rethrows it.
    throw std::runtime_error("broken link");
}

// Logs synchronously up to the first co_await, then moves one step per clock advance.
QFuture<void> sequence(Clock &clock, QStringList &log)
{
    log << "start";
    const int sum = co_await addLater(clock, 2, 3);
    log << QString::number(sum);
    // failLater's exception is rethrown at this co_await, so the catch runs after 10 more ms.
    try {
        co_await failLater(clock);
        log << "not reached";
    } catch (const std::runtime_error &e) {
        log << QString::fromLatin1(e.what());
    }
    log << "end";
}

QFuture<void> awaitReady(QStringList &log)
{
    log << "before";
    // Even a finished future suspends here; the rest runs on settle, after the caller's own line.
    co_await readyFuture(1);
    log << "after";
}

class Owner : public QObject
{
public:
    // Holds references only, so the clock and the counter must outlive any wait started here.
    explicit Owner(Clock &clock, int &resumed) : m_clock(clock), m_resumed(resumed) {}

    QFuture<void> waitThenCount()
    {
        co_await m_clock.delay(50ms);
        ++m_resumed; // must not run once the owner is gone
    }

private:
    Clock &m_clock;
    int &m_resumed;
};

} // namespace

class TestAsync : public QObject
{
    Q_OBJECT

private slots:
    void coroutinesFollowVirtualTime()
    {
        VirtualClock clock;
        QStringList log;
        QFuture<void> done = sequence(clock, log);
        QCOMPARE(log, QStringList{"start"});
        clock.advance(99ms);
        QCOMPARE(log, QStringList{"start"});
        clock.advance(1ms);
        // The 100 ms delay completes at exactly 100, not at 99.
        QCOMPARE(log, QStringList({"start", "5"}));
        clock.advance(10ms);
        QCOMPARE(log, QStringList({"start", "5", "broken link", "end"}));
        QVERIFY(done.isFinished());
        // 110 is 100 ms for the sum plus 10 ms for the failure.
        QCOMPARE(clock.elapsedMs(), 110);
    }

    void readyFutureStillResumesLater()
    {
        QStringList log;
        QFuture<void> f = awaitReady(log);
        log << "caller";
        VirtualClock::settle();
        QCOMPARE(log, QStringList({"before", "caller", "after"}));
        QVERIFY(f.isFinished());
    }

    void failureReachesTheFuture()
    {
        VirtualClock clock;
        QFuture<int> f = failLater(clock);
        clock.advance(10ms);
        QVERIFY(f.isFinished());
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, f.result());
    }

    void ownerDestroyedWhileWaiting()
    {
        VirtualClock clock;
        int resumed = 0;
        auto *owner = new Owner(clock, resumed);
        QFuture<void> f = owner->waitThenCount();
        // Deleting the owner mid-wait cancels its future, and the body never resumes.
        delete owner;
        clock.advance(100ms);
        QCOMPARE(resumed, 0);
        QVERIFY(f.isCanceled());
    }

    void waitsEndWhenTheClockGoesAway()
    {
        auto clock = std::make_unique<VirtualClock>();
        int resumed = 0;
        Owner owner(*clock, resumed);
        QFuture<void> ownerless = clock->delay(1h);
        QFuture<int> sum = addLater(*clock, 1, 2);
        QFuture<void> owned = owner.waitThenCount();
        // Destroying the clock ends every pending wait: the bare delay is canceled, addLater's
        // future finishes with OperationCancelled, and the owned wait finishes without running its
        // body.
        clock.reset();
        VirtualClock::settle();
        QVERIFY(ownerless.isCanceled());
        QVERIFY(sum.isFinished());
        QVERIFY_THROWS_EXCEPTION(OperationCancelled, sum.waitForFinished());
        QVERIFY(owned.isFinished());
        QCOMPARE(resumed, 0);
    }

    void repeatingTimer()
    {
        VirtualClock clock;
        ClockTimer *timer = clock.createTimer(this);
        int fired = 0;
        connect(timer, &ClockTimer::timeout, this, [&] { ++fired; });
        timer->start(1000ms);
        clock.advance(3500ms);
        // It fires at 1000, 2000 and 3000 ms; 3500 is short of a fourth.
        QCOMPARE(fired, 3);
        timer->stop();
        clock.advance(5000ms);
        QCOMPARE(fired, 3);
        delete timer;
        // Deleting the timer removes it from the clock's count of active timers.
        QCOMPARE(clock.activeTimerCount(), 0);
    }
};

QTEST_GUILESS_MAIN(TestAsync)
#include "tst_async.moc"
