/*
 * Tests the link health logic: isAcceptedAnswer() sorts the bridge's raw frames into BMS answers
 * and everything else. LinkTally takes time-stamped events (link up and down, requests, frames,
 * signal readings, the user giving up) plus adapter, connecting and health flags, and reports
 * LinkFigures for the moment passed to figures(). Every time is in milliseconds and given by the
 * caller, so the tests drive the clock themselves and can land exactly on window edges.
 * StatusBlock builds valid answers for the tally to count.
 */
#include "core/ble/link_health.h"
#include "core/modbus/crc16.h"
#include "support/status_block.h"

#include <QTest>

using Health = BleManager::LinkHealth;
// QTest::addColumn needs a registered metatype, so LinkState can only be a data column after this.
Q_DECLARE_METATYPE(LinkState)

namespace {

// Appends the Modbus CRC low byte first, as RTU frames carry it: a CRC of 0x3C55 adds 55 then 3C.
QByteArray withCrc(QByteArray frame)
{
    const std::uint16_t crc = crc16(frame);
    return frame.append(char(crc & 0xFF)).append(char(crc >> 8));
}

// Milliseconds, the unit every LinkTally time takes.
constexpr qint64 kSecond = 1000;
constexpr qint64 kMinute = 60 * kSecond;

} // namespace

class TestLinkHealth : public QObject
{
    Q_OBJECT

private slots:
    // Accepted frames are the status and parameter reads, write and command echoes, and
    // exceptions. A read with any other data length, a piece of a split answer, a frame with an
    // unknown function, garbage and an empty frame are all refused.
    void answersAreTakenOrRejected_data()
    {
        QTest::addColumn<QByteArray>("frame");
        QTest::addColumn<bool>("accepted");
        const QByteArray status = StatusBlock().answer();
        QTest::newRow("status block") << status << true;
        QTest::newRow("parameter block") << StatusBlock(154).answer() << true;
        QTest::newRow("write echo") << withCrc(QByteArray::fromHex("FE10110000 4D")) << true;
        QTest::newRow("command echo") << withCrc(QByteArray::fromHex("FE0618060001")) << true;
        QTest::newRow("exception") << withCrc(QByteArray::fromHex("FE9004")) << true;
        QTest::newRow("read of another length") << StatusBlock(20).answer() << false;
        QTest::newRow("first piece of a split answer") << status.first(20) << false;
        QTest::newRow("status block cut short") << status.first(100) << false;
        QTest::newRow("another address") << QByteArray(status).replace(0, 1, "\x01") << false;
        QTest::newRow("unknown function") << withCrc(QByteArray::fromHex("FE0402AAAA")) << false;
        QTest::newRow("bridge garbage") << QByteArray::fromHex("00FF55AA1337") << false;
        QTest::newRow("empty") << QByteArray() << false;
    }

    void answersAreTakenOrRejected()
    {
        QFETCH(QByteArray, frame);
        QFETCH(bool, accepted);
        QCOMPARE(isAcceptedAnswer(frame), accepted);
    }

    // Requests, answers and rejected frames count over the last five minutes; the latest answer's age
    // does not forget.
    void countsCoverTheLastFiveMinutes()
    {
        // The second and third arguments come back as uuidGroup and payloadSize, as
        // outagesAndReconnects shows.
        LinkTally tally;
        tally.linkUp(0, 1, 244);
        // A request every second for ten minutes; every tenth goes unanswered, and a confused bridge
        // sends garbage at minutes 2 and 9.
        for (int k = 0; k < 600; ++k) {
            // Requests go out at k s + 500 ms and answers come 40 ms later, except when k is a
            // multiple of ten.
            const qint64 t = k * kSecond + 500;
            tally.requestSent(t);
            if (k % 10 != 0)
                tally.frameReceived(t + 40, StatusBlock().answer());
            if (k == 120 || k == 540)
                tally.frameReceived(t + 60, QByteArray::fromHex("00FF55AA1337"));
        }

        // The window holds only entries newer than now − 5 min, here t > 300 000, so k = 300..599:
        // 300 requests, of which 30 go unanswered, leaving 270 answers. Only the garbage at k =
        // 540 falls inside, so rejected is 1. The last answer arrived at 599 540, so its age is
        // 600 000 − 599 540 = 460.
        const LinkFigures now = tally.figures(10 * kMinute);
        QCOMPARE(now.requests, 300);
        QCOMPARE(now.answers, 270);
        QCOMPARE(now.rejected, 1);
        QCOMPARE(now.lastAnswerAgeMs, std::optional<qint64>(460));

        // An entry exactly five minutes old is out.
        const qint64 lastRequest = 599 * kSecond + 500;
        // One millisecond before the last request turns five minutes old, it is the only one left;
        // at exactly five minutes it is gone too.
        QCOMPARE(tally.figures(lastRequest + 5 * kMinute - 1).requests, 1);
        QCOMPARE(tally.figures(lastRequest + 5 * kMinute).requests, 0);
        const LinkFigures quiet = tally.figures(60 * kMinute);
        QCOMPARE(quiet.requests + quiet.answers + quiet.rejected, 0);
        // The answer age keeps growing after the window empties: 3 600 000 − 599 540 = 3 000 460.
        QCOMPARE(quiet.lastAnswerAgeMs, std::optional<qint64>(60 * kMinute - lastRequest - 40));
    }

    // An outage runs from a drop nobody asked for to the next link (a reconnect) or until the user gives
    // the link up; one still going counts with its length so far.
    void outagesAndReconnects()
    {
        LinkTally tally;
        QCOMPARE(tally.figures(0).state, LinkState::Disconnected);
        tally.linkUp(1000, 1, 244);
        // reconnects counts only links that end an outage, and before the first link there was
        // none.
        QCOMPARE(tally.figures(1000).reconnects, 0); // the first link repairs nothing

        tally.linkDown(10'000, false);
        // A drop with false (not asked for by the user) gives Lost. The outage still running
        // counts its length so far, 25 000 − 10 000 = 15 000. The link's group and payload size
        // read as unknown while it is down.
        LinkFigures lost = tally.figures(25'000);
        QCOMPARE(lost.state, LinkState::Lost);
        QCOMPARE(lost.longestOutageMs, 15'000);
        QCOMPARE(lost.uuidGroup, std::nullopt);
        QCOMPARE(lost.payloadSize, std::nullopt);
        // The outage keeps its start at 10 000: the longest is 55 000 − 10 000 = 45 000, not 43
        // 000.
        tally.linkDown(12'000, false); // a second report of the same drop starts nothing
        tally.linkUp(55'000, 3, 20);
        LinkFigures back = tally.figures(60'000);
        QCOMPARE(back.state, LinkState::Connected);
        QCOMPARE(back.reconnects, 1);
        QCOMPARE(back.longestOutageMs, 45'000);
        QCOMPARE(back.uuidGroup, std::optional<int>(3));
        QCOMPARE(back.payloadSize, std::optional<int>(20));

        // A shorter outage leaves the longest as it was.
        tally.linkDown(70'000, false);
        tally.linkUp(75'000, 3, 20);
        // The 5 000 ms outage from 70 000 to 75 000 counts as a reconnect but is shorter than 45
        // 000.
        QCOMPARE(tally.figures(80'000).reconnects, 2);
        QCOMPARE(tally.figures(80'000).longestOutageMs, 45'000);

        // The user's disconnect is no outage.
        tally.linkDown(90'000, true);
        // Had the drop at 90 000 counted, the outage at 200 000 would be 110 000 and would have
        // replaced the longest.
        QCOMPARE(tally.figures(200'000).state, LinkState::Disconnected);
        QCOMPARE(tally.figures(200'000).longestOutageMs, 45'000);

        // Given up on by the user after 60 s without a link: counted, but not as a reconnect.
        tally.linkUp(200'000, 1, 244);
        // The outage runs from 210 000 until userGaveUp at 270 000, 60 000 ms, which beats 45 000.
        // The link at 400 000 then ends no outage, so reconnects stays at 2.
        tally.linkDown(210'000, false);
        tally.userGaveUp(270'000);
        tally.linkUp(400'000, 1, 244);
        const LinkFigures after = tally.figures(400'000);
        QCOMPARE(after.reconnects, 2);
        QCOMPARE(after.longestOutageMs, 60'000);
    }

    // The rows set out the order of precedence. An adapter that is off wins over everything. A
    // live link reports its health. A dropped link reports NotAnswering when health says so, then
    // Connecting while an attempt runs, and Lost otherwise. Without any link the state is
    // Disconnected.
    void stateFollowsAdapterLinkAndHealth_data()
    {
        QTest::addColumn<bool>("adapterOn");
        QTest::addColumn<bool>("linked");
        QTest::addColumn<bool>("dropped");
        QTest::addColumn<bool>("connecting");
        QTest::addColumn<Health>("health");
        QTest::addColumn<LinkState>("state");
        QTest::newRow("adapter off overrides all")
            << false << true << false << false << Health::Working << LinkState::AdapterOff;
        QTest::newRow("linked") << true << true << false << false << Health::Working << LinkState::Connected;
        QTest::newRow("linked, no answer yet")
            << true << true << false << false << Health::WaitingForAnswer << LinkState::WaitingForAnswer;
        QTest::newRow("dropped for want of answers")
            << true << false << true << false << Health::NotAnswering << LinkState::NotAnswering;
        QTest::newRow("reconnect attempt")
            << true << false << true << true << Health::Working << LinkState::Connecting;
        QTest::newRow("between attempts")
            << true << false << true << false << Health::Working << LinkState::Lost;
        QTest::newRow("never linked")
            << true << false << false << false << Health::Working << LinkState::Disconnected;
    }

    void stateFollowsAdapterLinkAndHealth()
    {
        QFETCH(bool, adapterOn);
        QFETCH(bool, linked);
        QFETCH(bool, dropped);
        QFETCH(bool, connecting);
        QFETCH(Health, health);
        QFETCH(LinkState, state);
        LinkTally tally;
        // Dropped rows link at 0 and lose the link at 100 without the user asking, so the flags
        // act on a tally that already holds an outage.
        if (linked || dropped)
            tally.linkUp(0, 1, 244);
        if (dropped)
            tally.linkDown(100, false);
        tally.setAdapterOn(adapterOn);
        tally.setConnecting(connecting);
        tally.setHealth(health);
        QCOMPARE(tally.figures(200).state, state);
    }

    void signalKeepsTheLatestReading()
    {
        LinkTally tally;
        // A reading of 0 means none could be taken and is ignored, as the following two checks
        // show.
        tally.rssiRead(1000, 0); // no reading could be taken
        QCOMPARE(tally.figures(2000).rssi, std::nullopt);
        QCOMPARE(tally.figures(2000).rssiAgeMs, std::nullopt);
        tally.rssiRead(3000, -61);
        tally.rssiRead(6000, -64);
        tally.rssiRead(9000, 0);
        // The 0 at 9 000 keeps the reading from 6 000, so the figures give −64 with age 10 500 − 6
        // 000 = 4 500.
        const LinkFigures figures = tally.figures(10'500);
        QCOMPARE(figures.rssi, std::optional<int>(-64));
        QCOMPARE(figures.rssiAgeMs, std::optional<qint64>(4500));
    }

    void stateNames()
    {
        // The names are lower case, with hyphens between words.
        QCOMPARE(linkStateName(LinkState::WaitingForAnswer), QStringLiteral("waiting-for-answer"));
        QCOMPARE(linkStateName(LinkState::AdapterOff), QStringLiteral("adapter-off"));
        QCOMPARE(linkStateName(LinkState::Lost), QStringLiteral("lost"));
    }
};

QTEST_GUILESS_MAIN(TestLinkHealth)
#include "tst_link_health.moc"
