/*
 * Drives AlarmEngine through scripted seconds of board readings and link events, renders the alarm
 * events it returns as short lines with describe, and compares them with expected lists. Value
 * cases start from a calm 16-cell pack and change one value. After a link-up they feed one reading
 * a second and check the thresholds the engine derives from the board's parameter registers, its
 * margins, its minimum duration and its hysteresis. Link cases replay a step script through
 * runLink, which fires each deadline the engine reports before the next step, as a timer would.
 * Further tests cover the localized event texts, a change of board, parsing a raw status block and
 * saving settings to a key-value store.
 */
#include "core/alarms/alarm_engine.h"
#include "core/l10n/strings.h"
#include "core/storage/memory_key_value_store.h"
#include "sim/default_parameters.h"
#include "support/status_block.h"

#include <QTest>
#include <functional>

namespace {

using ReadingAt = std::function<AlarmReading(int second)>;

// Cell count of the calm pack; withCell numbers cells from 1, so cells 1 to 16 are valid.
constexpr int kCells = 16;

// The engine's voltages are integers in tenths of a millivolt: 3.42 V becomes 34200 and 3.601 V
// becomes 36010. Rounding instead of truncating keeps 3.6 at 36000 even if the product lands just
// under it in floating point.
int volts(double v)
{
    return int(std::lround(v * 10000));
}

// Temperatures are tenths of a degree: 82.1 °C is 821 and -2.1 °C rounds to -21.
int celsius(double c)
{
    return int(std::lround(c * 10));
}

// A quiet 16-cell pack near full: every cell at 3.420 V, MOS 30 °C, cell sensors about 25 °C, 60 %.
AlarmReading calm()
{
    AlarmReading r;
    r.cellVoltages = QList<int>(kCells, volts(3.42));
    r.mosTemperature = celsius(30);
    r.cellTemperatures = {celsius(25), celsius(25.1), celsius(25.2)};
    r.soc = 6000;
    return r;
}

// Takes the reading by value and changes one cell, so cases can stack changes on a copy of calm().
AlarmReading withCell(AlarmReading r, int cell, double v)
{
    r.cellVoltages[cell - 1] = volts(v);
    return r;
}

// All cells at 2.9 V sit above the 2.85 V under-voltage threshold and keep the spread at zero, so
// only a lowered cell can trip.
AlarmReading emptyPack()
{
    AlarmReading r = calm();
    r.cellVoltages.fill(volts(2.9));
    return r;
}

QList<std::uint16_t> boardParameters()
{
    return defaultParameterRegisters();
}

// "15s cell-overvoltage raised cell 7 3.601/3.6": what a test compares, without the text.
QString describe(const AlarmEvent &e)
{
    // Seconds come from timeMs / 1000.0 and print in arg's shortest form, so 15000 ms reads 15.
    // The second arg call fills %2 and %3 with the kind and state names at once.
    QString text = QStringLiteral("%1s %2 %3")
                       .arg(e.timeMs / 1000.0)
                       .arg(alarmKindName(e.kind), alarmStateName(e.state));
    if (e.cell)
        text += QStringLiteral(" cell %1").arg(*e.cell);
    if (e.sensor)
        text += QStringLiteral(" sensor %1").arg(*e.sensor);
    // Both numbers print once either is set; a missing one shows as nan.
    if (e.value || e.threshold)
        text += QStringLiteral(" %1/%2").arg(e.value.value_or(qQNaN())).arg(e.threshold.value_or(qQNaN()));
    return text;
}

QStringList describe(const QList<AlarmEvent> &events)
{
    QStringList lines;
    for (const AlarmEvent &e : events)
        lines << describe(e);
    return lines;
}

// One row of valueConditions: engine settings, the parameter registers, the reading for each
// second and the last second fed. An empty register list leaves no board thresholds. The
// Q_DECLARE_METATYPE below lets QTest columns carry it.
struct ValueCase
{
    AlarmSettings settings;
    QList<std::uint16_t> parameters;
    ReadingAt readingAt;
    int seconds = 60;
};

// A linked board answering once a second, from second 0 to `seconds`.
QList<AlarmEvent> runReadings(const ValueCase &c)
{
    // onTime is never called here, and a reading arrives every second after the link-up at 0, so
    // only reading-driven events appear.
    AlarmEngine engine(c.settings);
    engine.setDevice(QStringLiteral("C0:FF:EE:00:00:01"));
    engine.setParameters(c.parameters);
    engine.onLinkUp(0);
    QList<AlarmEvent> events;
    // The bound is inclusive: seconds = 60 feeds 61 readings, from 0 to 60 s.
    for (int s = 0; s <= c.seconds; ++s)
        events += engine.onReading(qint64(s) * 1000, c.readingAt(s));
    return events;
}

// Link steps: "S up", "S drop", "S user-drop", "S let-go" (the user lets a link that is down go), "S
// pause", "S resume", "A-B answers" (one a second), "until S". Deadlines between steps are met as the
// monitor's timer meets them.
QList<AlarmEvent> runLink(const QStringList &steps)
{
    AlarmEngine engine;
    engine.setDevice(QStringLiteral("C0:FF:EE:00:00:01"));
    engine.setParameters(boardParameters());
    QList<AlarmEvent> events;
    // Fires every deadline up to ms in order, asking again after each onTime because handling one
    // deadline can set a later one. A deadline exactly at ms fires before that step's action.
    const auto advanceTo = [&](qint64 ms) {
        for (auto deadline = engine.nextDeadline(); deadline && *deadline <= ms;
             deadline = engine.nextDeadline())
            events += engine.onTime(*deadline);
    };
    for (const QString &step : steps) {
        const QStringList words = step.split(u' ');
        // For "A-B answers", each second first meets overdue deadlines and then delivers a calm
        // reading, so a deadline at second s fires before that second's answer.
        if (words[1] == QLatin1String("answers")) {
            const QStringList range = words[0].split(u'-');
            for (int s = range[0].toInt(); s <= range[1].toInt(); ++s) {
                advanceTo(s * 1000);
                events += engine.onReading(s * 1000, calm());
            }
            continue;
        }
        // "until S" has the keyword first and every other step has the time first. A step with
        // "until" only advances, because no branch below matches it.
        const QString &what = words[0] == QLatin1String("until") ? words[0] : words[1];
        const qint64 ms = (what == QLatin1String("until") ? words[1] : words[0]).toLongLong() * 1000;
        advanceTo(ms);
        if (what == QLatin1String("up"))
            engine.onLinkUp(ms);
        else if (what == QLatin1String("drop") || what == QLatin1String("user-drop"))
            engine.onLinkDown(ms, what == QLatin1String("user-drop"));
        else if (what == QLatin1String("let-go"))
            engine.onUserLetGo();
        else if (what == QLatin1String("pause") || what == QLatin1String("resume"))
            engine.setPolling(ms, what == QLatin1String("resume"));
    }
    return events;
}

} // namespace

Q_DECLARE_METATYPE(ValueCase)

class TestAlarmEngine : public QObject
{
    Q_OBJECT

private slots:
    // Runs before each test function, so a test that switches to zh doesn't carry that locale into
    // the next one.
    void init() { S::setLocale(QStringLiteral("en")); }

    void valueConditions_data();
    void valueConditions();
    void linkConditions_data();
    void linkConditions();
    void textsInBothLanguages();
    void anotherBoardStartsAfresh();
    void readingFromStatusBlock();
    void settingsPersist();
};

void TestAlarmEngine::valueConditions_data()
{
    QTest::addColumn<ValueCase>("valueCase");
    QTest::addColumn<QStringList>("expected");
    const QList<std::uint16_t> board = boardParameters(); // cell OV 3.650 V, UV 2.800 V, difference 0.300 V

    // 3.650 V less 50 mV gives 3.600. Cell 7 reads 3.601 from second 10, and the raise comes at
    // 15, after 5 s past the limit.
    QTest::newRow("over-voltage: the board's threshold less 50 mV, after 5 s")
        << ValueCase{{}, board, [](int s) { return s >= 10 ? withCell(calm(), 7, 3.601) : calm(); }}
        << QStringList{"15s cell-overvoltage raised cell 7 3.601/3.6"};
    // 3.6 V equals the threshold, and only a value strictly above it counts.
    QTest::newRow("at the limit is not past it")
        << ValueCase{{}, board, [](int) { return withCell(calm(), 7, 3.6); }} << QStringList{};
    // 2.800 plus 50 mV is 2.850. Cell 3 dips from second 2, so it is raised at 7, while the other
    // cells stay at 2.9 V.
    QTest::newRow("under-voltage: the board's threshold plus 50 mV")
        << ValueCase{{}, board, [](int s) { return s >= 2 ? withCell(emptyPack(), 3, 2.849) : emptyPack(); }}
        << QStringList{"7s cell-undervoltage raised cell 3 2.849/2.85"};
    // Each spell covers seconds 0-4, 10-14 and so on: five readings spanning 4 s, never the 5 s a
    // raise needs.
    QTest::newRow("spells shorter than the minimum duration")
        << ValueCase{{}, board, [](int s) { return s % 10 < 5 ? withCell(calm(), 7, 3.62) : calm(); }}
        << QStringList{};
    // Raised at 15 with the odd second's 3.61. Clearing needs 3.58 V, which is 3.600 less 20 mV,
    // so 3.59 from second 40 does not clear. The 3.58 at 70-71 is broken by 3.59 at 72, so the
    // wait restarts at 73 and clears at 78.
    QTest::newRow("one raised and one cleared; 20 mV hysteresis; a relapse restarts the wait")
        << ValueCase{{},
                     board,
                     [](int s) {
                         if (s < 10)
                             return calm();
                         if (s < 40) // wobbling above the limit
                             return withCell(calm(), 7, s % 2 ? 3.61 : 3.64);
                         if (s < 70 || s == 72) // back below the limit, but not by 20 mV
                             return withCell(calm(), 7, 3.59);
                         return withCell(calm(), 7, 3.58);
                     },
                     100}
        << QStringList{"15s cell-overvoltage raised cell 7 3.61/3.6",
                       "78s cell-overvoltage cleared cell 7 3.58/3.6"};
    // Cell 2 is past the limit from second 2 and is raised at 7; cell 9 is past it from 20 and is
    // raised at 25. Cell 2's open episode does not hide cell 9's.
    QTest::newRow("each cell has its own episode")
        << ValueCase{{},
                     board,
                     [](int s) {
                         AlarmReading r = calm();
                         if (s >= 2)
                             r = withCell(r, 2, 3.61);
                         if (s >= 20)
                             r = withCell(r, 9, 3.62);
                         return r;
                     }}
        << QStringList{"7s cell-overvoltage raised cell 2 3.61/3.6",
                       "25s cell-overvoltage raised cell 9 3.62/3.6"};
    // Cell 1 at 3.169 V against 3.420 V elsewhere gives 0.251 V, above 0.300 less 50 mV. The
    // spread event names no cell.
    QTest::newRow("spread: the voltage-difference threshold less 50 mV")
        << ValueCase{{}, board, [](int) { return withCell(calm(), 1, 3.169); }}
        << QStringList{"5s cell-spread raised 0.251/0.25"};
    // The MOS limit of 82 is the board's threshold less 3, and the MOS reports as sensor 1.
    QTest::newRow("MOS: its over-temperature threshold less 3 °C")
        << ValueCase{{},
                     board,
                     [](int) {
                         AlarmReading r = calm();
                         r.mosTemperature = celsius(82.1);
                         return r;
                     }}
        << QStringList{"5s mos-overtemperature raised sensor 1 82.1/82"};
    // cellTemperatures index 1 reports as sensor 3 and index 0 as sensor 2, numbered after the
    // MOS's sensor 1. The limit of 52 is the lower board threshold less 3.
    QTest::newRow("cell sensors: the lower of charge and discharge over-temperature")
        << ValueCase{{},
                     board,
                     [](int) {
                         AlarmReading r = calm();
                         r.cellTemperatures[1] = celsius(52.1);
                         return r;
                     }}
        << QStringList{"5s cell-overtemperature raised sensor 3 52.1/52"};
    QList<std::uint16_t> coldBoard = board;
    // Registers are unsigned 16-bit, so negative limits are stored as their two's complement and
    // must be read back as signed.
    coldBoard[58] = std::uint16_t(-5);  // charge under-temperature, two's complement
    coldBoard[62] = std::uint16_t(-10); // discharge under-temperature
    // The higher of -5 and -10 is -5, and adding the 3 °C margin gives -2, so -2.1 at sensor 2 is
    // below it.
    QTest::newRow("cell sensors: the higher under-temperature, signed")
        << ValueCase{{},
                     coldBoard,
                     [](int) {
                         AlarmReading r = calm();
                         r.cellTemperatures[0] = celsius(-2.1);
                         return r;
                     }}
        << QStringList{"5s cell-undertemperature raised sensor 2 -2.1/-2"};
    // Without parameters, the 3.7 V cell, the 95 °C MOS and the 70 and -20 °C sensors raise
    // nothing. Low SoC at 1950, shown as 19.5, passes its limit of 20, which needs no register.
    QTest::newRow("no board threshold is guessed before the parameters; low SoC needs none")
        << ValueCase{{},
                     {},
                     [](int) {
                         AlarmReading r = withCell(calm(), 7, 3.7);
                         r.mosTemperature = celsius(95);
                         r.cellTemperatures = {celsius(70), celsius(-20), celsius(25)};
                         r.soc = 1950;
                         return r;
                     }}
        << QStringList{"5s low-soc raised 19.5/20"};
    AlarmSettings own;
    own[AlarmKind::CellOverVoltage].limit = 3.5;
    own[AlarmKind::MosOverTemperature].limit = 60;
    // User limits apply as given, with no margin, and need no parameters.
    QTest::newRow("limits of the user's own, also before the parameters")
        << ValueCase{own,
                     {},
                     [](int) {
                         AlarmReading r = withCell(calm(), 7, 3.51);
                         r.mosTemperature = celsius(61);
                         return r;
                     }}
        << QStringList{"5s cell-overvoltage raised cell 7 3.51/3.5",
                       "5s mos-overtemperature raised sensor 1 61/60"};
    AlarmSettings margins;
    margins.voltageMarginV = 0.1;
    margins.temperatureMarginC = 10;
    // These margins replace the defaults: 3.650 less 0.1 V is 3.55, and the MOS threshold less 10
    // °C is 75.
    QTest::newRow("margins of the user's own")
        << ValueCase{margins, board,
                     [](int) {
                         AlarmReading r = withCell(calm(), 7, 3.56);
                         r.mosTemperature = celsius(75.5);
                         return r;
                     }}
        << QStringList{"5s cell-overvoltage raised cell 7 3.56/3.55",
                       "5s mos-overtemperature raised sensor 1 75.5/75"};
    AlarmSettings noOverVoltage;
    noOverVoltage[AlarmKind::CellOverVoltage].enabled = false;
    // With over-voltage off, cell 7 at 3.68 V raises only the spread: 3.68 - 3.42 = 0.26, above
    // 0.25.
    QTest::newRow("a condition switched off leaves the others watched")
        << ValueCase{noOverVoltage, board, [](int) { return withCell(calm(), 7, 3.68); }}
        << QStringList{"5s cell-spread raised 0.26/0.25"};
    // Protection is raised at the first reading with any bit set (second 3) and cleared at the
    // first with none (7), with no 5 s wait. The protection3 bit appearing at 5 adds no event.
    QTest::newRow("a protection is raised and cleared at once")
        << ValueCase{{},
                     {},
                     [](int s) {
                         AlarmReading r = calm();
                         if (s >= 3 && s < 7)
                             r.protection1 = 1u << 6;
                         if (s == 5)
                             r.protection3 = 1u << 2;
                         return r;
                     },
                     20}
        << QStringList{"3s protection raised", "7s protection cleared"};
}

void TestAlarmEngine::valueConditions()
{
    QFETCH(ValueCase, valueCase);
    QFETCH(QStringList, expected);
    QCOMPARE(describe(runReadings(valueCase)), expected);
}

void TestAlarmEngine::linkConditions_data()
{
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QStringList>("expected");

    // The last answer comes at 2 s, so the 10 s no-answer deadline raises at 12. The first answer
    // at 30 clears it.
    QTest::newRow("no valid answer for 10 s while linked")
        << QStringList{"0 up", "1-2 answers", "until 29", "30-31 answers"}
        << QStringList{"12s link-lost raised 10/10", "30s link-lost cleared"};
    // The link is down for 25 s, and answers resume within the 30 s allowance, so nothing is
    // raised.
    QTest::newRow("a drop repaired within 30 s")
        << QStringList{"0 up", "1-10 answers", "10 drop", "35 up", "36-100 answers"} << QStringList{};
    // Raised at 40, 30 s after the drop. It is cleared by the first answer at 51, not by the
    // link-up at 50.
    QTest::newRow("a drop not repaired within 30 s")
        << QStringList{"0 up", "1-10 answers", "10 drop", "50 up", "51-60 answers"}
        << QStringList{"40s link-lost raised 30/30", "51s link-lost cleared"};
    // A link-up restarts the 10 s answer wait: up at 15, raised at 25. No second raise follows at
    // 40.
    QTest::newRow("back up without an answer")
        << QStringList{"0 up", "1-10 answers", "10 drop", "15 up", "until 60"}
        << QStringList{"25s link-lost raised 10/10"};
    // The 30 s counts from the first drop at 10, through the short links at 12 and 18 that get no
    // answer, so one raise at 40 covers the whole outage.
    QTest::newRow("one raised for an outage with several drops")
        << QStringList{"0 up", "1-10 answers", "10 drop", "12 up", "14 drop", "18 up", "20 drop", "until 100"}
        << QStringList{"40s link-lost raised 30/30"};
    // A disconnect by the user starts no outage wait.
    QTest::newRow("a disconnect by the user")
        << QStringList{"0 up", "1-10 answers", "10 user-drop", "until 100"} << QStringList{};
    // The raised episode leaves without a "cleared": the next link starts with none.
    QTest::newRow("a disconnect by the user while the link is lost")
        << QStringList{"0 up", "1-2 answers", "until 20", "20 user-drop", "30 up", "31-40 answers"}
        << QStringList{"12s link-lost raised 10/10"};
    // Raised at 40. Letting go at 45 ends the episode, so the answers after the link-up at 60
    // clear nothing.
    QTest::newRow("the user lets a lost link go while it is down")
        << QStringList{"0 up", "1-10 answers", "10 drop", "until 45", "45 let-go", "60 up", "61-70 answers"}
        << QStringList{"40s link-lost raised 30/30"};
    // Letting go at 20 ends the 30 s wait, so second 40 passes without a raise.
    QTest::newRow("the user lets a dropped link go before 30 s")
        << QStringList{"0 up", "1-10 answers", "10 drop", "20 let-go", "until 100"} << QStringList{};
    // Pausing at 5 stops the 10 s answer wait, and resuming at 60 restarts it, so the raise comes
    // at 70.
    QTest::newRow("no answer is awaited while status reads pause")
        << QStringList{"0 up", "1-5 answers", "5 pause", "60 resume", "until 100"}
        << QStringList{"70s link-lost raised 10/10"};
    // Without onLinkUp no deadline is ever set.
    QTest::newRow("nothing before the first link") << QStringList{"until 100"} << QStringList{};
}

void TestAlarmEngine::linkConditions()
{
    QFETCH(QStringList, steps);
    QFETCH(QStringList, expected);
    QCOMPARE(describe(runLink(steps)), expected);
}

void TestAlarmEngine::textsInBothLanguages()
{
    const auto texts = [](const QString &language) {
        S::setLocale(language);
        AlarmEngine engine;
        engine.setDevice(QStringLiteral("C0:FF:EE:00:00:01"));
        engine.setParameters(boardParameters());
        engine.onLinkUp(0);
        QList<AlarmEvent> events;
        // protection1 bit 6 and protection2 bit 9 are named Charge OC (Level 1) and Short Circuit
        // (Level 2) in the expected text. Cell 7 is also above 3.600 V, but only the protection
        // raises at 0, with no wait.
        AlarmReading protection = withCell(calm(), 7, 3.652);
        protection.protection1 = 1u << 6;
        protection.protection2 = 1u << 9;
        events += engine.onReading(0, protection);
        // At 5 s the protection clears and the over-voltage, held since 0, is raised; the expected
        // list has the clear first.
        events += engine.onReading(5000, withCell(calm(), 7, 3.652));
        events += engine.onReading(6000, withCell(calm(), 7, 3.412));
        // 3.412 V since second 6 clears the over-voltage at 11.
        events += engine.onReading(11000, withCell(calm(), 7, 3.412));
        // The drop at 12 is not the user's, so the deadline 30 s later fires at 42, and the
        // reading at 50 restores the link.
        engine.onLinkDown(12000, false);
        events += engine.onTime(42000);
        events += engine.onReading(50000, calm());
        QStringList lines;
        for (const AlarmEvent &e : events)
            lines << e.text;
        return lines;
    };
    QCOMPARE(texts(QStringLiteral("en")),
             (QStringList{"BMS protection: Charge OC (Level 1), Short Circuit (Level 2)",
                          "BMS protection over", "Cell 7 at 3.652 V is above 3.600 V",
                          "Cell 7 back to 3.412 V", "Link lost and not back within 30 s", "Link restored"}));
    QCOMPARE(texts(QStringLiteral("zh")),
             (QStringList{"BMS 触发保护：充电过流（一级保护），短路保护（二级保护）", "BMS 保护已解除",
                          "电芯 7 电压 3.652 V，高于 3.600 V", "电芯 7 电压已恢复至 3.412 V",
                          "连接已断开，30 秒内未恢复", "连接已恢复"}));
}

void TestAlarmEngine::anotherBoardStartsAfresh()
{
    // There is no onLinkUp here; readings alone drive the value alarms.
    AlarmEngine engine;
    engine.setDevice(QStringLiteral("AA:00:00:00:00:01"));
    engine.setParameters(boardParameters());
    QList<AlarmEvent> events;
    for (int s = 0; s <= 5; ++s)
        events += engine.onReading(s * 1000, withCell(calm(), 7, 3.61));
    // Six readings at 3.61 V give only the raise at 5 s.
    QCOMPARE(events.size(), 1);
    QCOMPARE(events.first().device, QStringLiteral("AA:00:00:00:00:01"));

    // A new device drops the known parameters, and cell 7's episode on the first board ends
    // without a cleared event.
    engine.setDevice(QStringLiteral("BB:00:00:00:00:02"));
    events.clear();
    for (int s = 6; s <= 20; ++s)
        events += engine.onReading(s * 1000, withCell(calm(), 7, 3.61));
    QVERIFY2(events.isEmpty(), "the new board's parameters are not known yet");
    engine.setParameters(boardParameters());
    for (int s = 21; s <= 26; ++s)
        events += engine.onReading(s * 1000, withCell(calm(), 7, 3.61));
    // The 5 s wait counts from 21, the first reading with parameters, so the raise comes at 26
    // under the new device.
    QCOMPARE(describe(events), QStringList{"26s cell-overvoltage raised cell 7 3.61/3.6"});
    QCOMPARE(events.first().device, QStringLiteral("BB:00:00:00:00:02"));
}

void TestAlarmEngine::readingFromStatusBlock()
{
    StatusBlock block;
    // Offsets step by two per 16-bit value: SoC at 70, then the three protection words at 92, 94
    // and 96.
    block.u16(70, 5123).u16(92, 0x0040).u16(94, 0).u16(96, 0x0004);
    // The value at 100 is the temperature count: 4 covers the MOS at 102 and three cell sensors,
    // so the 999 at 110 is outside it. The -52 comes back signed.
    block.u16(100, 4).u16(102, 315).u16(104, std::uint16_t(-52)).u16(106, 251).u16(108, 249).u16(110, 999);
    // The value at 118 is the cell count, 3, so the 12345 at 126 is ignored. 36520 stays positive
    // because voltages are read unsigned.
    block.u16(118, 3).u16(120, 33010).u16(122, 36520).u16(124, 32990).u16(126, 12345);
    const AlarmReading r = alarmReadingFrom(block.data());
    QCOMPARE(r.soc, 5123);
    QCOMPARE(r.protection1, std::uint16_t(0x0040));
    QCOMPARE(r.protection3, std::uint16_t(0x0004));
    QCOMPARE(r.mosTemperature, 315);
    QCOMPARE(r.cellTemperatures, (QList<int>{-52, 251, 249})); // slot 5 lies beyond the cell sensors
    QCOMPARE(r.cellVoltages, (QList<int>{33010, 36520, 32990}));

    // A count of 2 leaves the MOS and one cell sensor.
    block.u16(100, 2);
    QCOMPARE(alarmReadingFrom(block.data()).cellTemperatures, QList<int>{-52});
    // With a count of 0, even the MOS temperature is absent.
    block.u16(100, 0);
    QCOMPARE(alarmReadingFrom(block.data()).mosTemperature, std::nullopt);
    // Cut to 121, the first voltage at 120 has only one of its two bytes, so no voltages are read.
    const AlarmReading cut = alarmReadingFrom(block.data().first(121));
    QVERIFY(cut.cellVoltages.isEmpty());
}

void TestAlarmEngine::settingsPersist()
{
    MemoryKeyValueStore store;
    // An empty store loads exactly the defaults.
    QCOMPARE(AlarmSettings::load(store), AlarmSettings{});

    AlarmSettings changed;
    changed[AlarmKind::CellOverVoltage].limit = 3.55;
    changed[AlarmKind::LinkLost].enabled = false;
    changed[AlarmKind::LowSoc].limit = 15;
    changed.voltageMarginV = 0.03;
    changed.temperatureMarginC = 5;
    changed.minimumDuration = std::chrono::milliseconds(2500);
    changed.save(store);
    // Stored forms: a limit as written, a switched-off alarm as 0, the voltage margin in
    // millivolts (0.03 V gives 30) and the duration in seconds (2500 ms gives 2.5). Protection's
    // limit was never set, so it has no key.
    QCOMPARE(AlarmSettings::load(store), changed);
    QCOMPARE(store.value("alarm_cell_overvoltage_limit"), QStringLiteral("3.55"));
    QCOMPARE(store.value("alarm_link_lost"), QStringLiteral("0"));
    QCOMPARE(store.value("alarm_voltage_margin_mv"), QStringLiteral("30"));
    QCOMPARE(store.value("alarm_minimum_duration_s"), QStringLiteral("2.5"));
    QCOMPARE(store.value("alarm_protection_limit"), std::nullopt);

    // Unreadable or out-of-range values count as absent.
    store.setValue("alarm_cell_overvoltage_limit", "high");
    // A negative margin is out of range, and so is 1e9 s; each falls back to its default.
    store.setValue("alarm_voltage_margin_mv", "-5");
    store.setValue("alarm_minimum_duration_s", "1e9");
    const AlarmSettings read = AlarmSettings::load(store);
    QCOMPARE(read[AlarmKind::CellOverVoltage].limit, std::nullopt);
    QCOMPARE(read.voltageMarginV, AlarmSettings{}.voltageMarginV);
    QCOMPARE(read.minimumDuration, AlarmSettings{}.minimumDuration);
    // A bad value elsewhere does not stop LowSoc's saved 15 from loading.
    QCOMPARE(read[AlarmKind::LowSoc].limit, 15.0);
}

QTEST_GUILESS_MAIN(TestAlarmEngine)
#include "tst_alarm_engine.moc"
