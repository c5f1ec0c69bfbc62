/*
 * Drives the simulated battery board purely through MODBUS byte frames and its register accessors,
 * then checks the answers by decoding them with the real parser and parameter catalogue. A
 * VirtualClock owned by each test sets the board's time, and advancing it is how live values,
 * timed faults and scenarios move on. Small helpers build CRC-terminated frames and read the
 * status registers. The tests cover the status and parameter answers, writes sent in pieces,
 * address changes, exception answers, MOS commands, injected write faults, and the rule that a
 * board's values depend only on its seed and the clock.
 */
#include "core/modbus/crc16.h"
#include "core/modbus/modbus_cmd.h"
#include "core/models/bms_parameters.h"
#include "core/parser/bms_parser.h"
#include "sim/virtual_bms.h"
#include "sim/virtual_clock.h"

#include <QRegularExpression>
#include <QTest>

using namespace std::chrono_literals;

// Registration is required so that QTest::addColumn<SimulationFault> can carry the enum as test
// data in writeFaults_data.
Q_DECLARE_METATYPE(SimulationFault)

namespace {

// Appends the MODBUS CRC low byte first, so a frame built here matches the trailing two bytes the
// board sends.
QByteArray withCrc(const QByteArray &body)
{
    const std::uint16_t crc = crc16(body);
    return QByteArray(body).append(char(crc & 0xFF)).append(char(crc >> 8));
}

QByteArray hex(const char *text)
{
    // QByteArray::fromHex skips characters that are not hex digits, so the spaces used in the test
    // literals only group the bytes and are not part of the data.
    return QByteArray::fromHex(text);
}

std::int32_t currentMa(const QList<std::uint16_t> &status)
{
    // Registers 33 and 34 hold a signed 32-bit value, high word first; the unsigned shift followed
    // by the signed cast keeps negative (discharging) currents negative.
    return std::int32_t(std::uint32_t(status[33]) << 16 | status[34]);
}

double socPercent(const QList<std::uint16_t> &status)
{
    // Register 35 is in hundredths of a percent, so a raw value of 5234 reads back as 52.34.
    return status[35] / 100.0;
}

bool flag(const QList<std::uint16_t> &status, int bit)
{
    // Register 49 is a bit set; the tests use bits 0 and 1 for the charge and discharge MOS and
    // bits 4 and 5 for charging and discharging.
    return status[49] & (1u << bit);
}

QByteArray onlyAnswer(VirtualBms &bms, const QByteArray &request)
{
    const QList<QByteArray> answers = bms.receive(request);
    // Returns an empty array when the board answered zero times or more than once, so a comparison
    // against a real frame then fails.
    return answers.size() == 1 ? answers.first() : QByteArray();
}

} // namespace

class TestVirtualBms : public QObject
{
    Q_OBJECT

private slots:
    void statusAnswerDecodesToAPlausiblePack()
    {
        VirtualClock clock;
        // The clock is advanced before the board is built, so the board starts at a moment other
        // than zero.
        clock.advance(90min);
        VirtualBms bms(clock, 7);
        const QByteArray answer = onlyAnswer(bms, buildReadBmsCmd());
        // 189 bytes is address, function and byte count (3), then 0xB8 = 184 data bytes (92
        // registers), then 2 CRC bytes.
        QCOMPARE(answer.size(), 189);
        QCOMPARE(answer.first(3), hex("FE03B8"));
        // Recomputes the CRC over the first 187 bytes and compares it with the two the board
        // appended.
        QCOMPARE(answer.last(2), withCrc(answer.first(187)).last(2));

        const auto data = BmsParser::extractRegisterData(answer);
        QVERIFY(data);
        const BmsOverview overview = BmsParser::parseOverview(*data);
        const BmsDetail detail = BmsParser::parseDetail(*data);

        // The serial texts only read like this when each register's low byte is the first character.
        QVERIFY2(QRegularExpression("^OT16S-B\\d{8}$").match(overview.bmsSn()).hasMatch(),
                 qPrintable(overview.bmsSn()));
        QVERIFY2(QRegularExpression("^LFP-51V2-100AH-\\d{6}$").match(overview.packSn()).hasMatch(),
                 qPrintable(overview.packSn()));

        QCOMPARE(detail.cellCount(), 16);
        QCOMPARE(detail.cellVoltages().size(), 16);
        double sum = 0;
        for (double v : detail.cellVoltages()) {
            QVERIFY2(v > 3.2 && v < 3.4, qPrintable(QString::number(v)));
            sum += v;
        }
        QVERIFY(overview.maxVoltageDiff() > 0.001 && overview.maxVoltageDiff() < 0.03);
        // The reported pack voltage may differ from the sum of the 16 cells only by rounding,
        // within 20 mV.
        QVERIFY(qAbs(overview.totalVoltage() - sum) < 0.02);

        QCOMPARE(detail.tempCount(), 4);
        for (double t : detail.temperatures().first(4))
            QVERIFY2(t > 10 && t < 45, qPrintable(QString::number(t)));
        // The MOS sensor is expected to read no cooler than the warmest cell.
        QVERIFY(overview.mosTemp() >= overview.maxCellTemp());

        QVERIFY(overview.soc() > 0 && overview.soc() <= 100);
        QVERIFY(overview.soh() > 90 && overview.soh() <= 100);
        QVERIFY(overview.capacity() > 90 && overview.capacity() <= 100);
        QVERIFY(overview.cycleCount() > 0);
        QVERIFY(detail.totalCharged() >= detail.totalDischarged());
        QVERIFY(qAbs(overview.totalCurrent()) < 30);
        QVERIFY(overview.statusFlag(u"CMOS_FLAG")->active());
        QVERIFY(overview.statusFlag(u"DMOS_FLAG")->active());
        // The charging flag must be set exactly when the current is above 0.1 A, and the
        // discharging flag exactly when it is below -0.1 A; the band in between leaves both clear.
        QCOMPARE(overview.statusFlag(u"CSG_FLAG")->active(), overview.totalCurrent() > 0.1);
        QCOMPARE(overview.statusFlag(u"DSG_FLAG")->active(), overview.totalCurrent() < -0.1);
    }

    void parameterBlockFollowsTheCatalogue()
    {
        VirtualClock clock;
        VirtualBms bms(clock);
        const QByteArray answer = onlyAnswer(bms, buildReadParamCmd());
        // 159 bytes is 3 header bytes, 154 data bytes (77 registers) and 2 CRC bytes.
        QCOMPARE(answer.size(), 159);
        const auto params = BmsParameters::fromRegisterData(*BmsParser::extractRegisterData(answer));
        QVERIFY(params);
        // The decoded block must equal the board's registers one for one, which also checks the
        // byte order inside each register.
        QCOMPARE(params->registers(), bms.parameterRegisters());

        const auto shown = [&](int index) {
            return BmsParameters::definition(index).format(params->registers()[index]);
        };
        QCOMPARE(shown(1), "100.0");  // design capacity, Ah
        QCOMPARE(shown(2), "16");     // cells
        QCOMPARE(shown(6), "58.40");  // pack over-voltage, V
        QCOMPARE(shown(14), "3.650"); // cell over-voltage, V
        QCOMPARE(shown(15), "1000");  // its delay, ms
        QCOMPARE(shown(42), "85");    // MOS over-temperature, °C
        QCOMPARE(shown(74), "20");    // SOC alarm 1, %
        for (int i = 0; i < BmsParameters::kCount; ++i) {
            // Switch parameters may only hold 0 or 1.
            if (BmsParameters::definition(i).isSwitch())
                QVERIFY(params->registers()[i] <= 1);
        }
    }

    void chunkedWriteIsStoredAndEchoed()
    {
        VirtualClock clock;
        VirtualBms bms(clock);
        QList<std::uint16_t> values = bms.parameterRegisters();
        values[14] = 3600;
        values[76] = 35;
        const QByteArray request = buildWriteParamCmd(values);
        // 163 bytes is 7 header bytes (address, function, start, count, byte count), 154 data
        // bytes and 2 CRC bytes.
        QCOMPARE(request.size(), 163);

        QList<QByteArray> answers;
        // The request goes in 20-byte pieces, nine in all for 163 bytes. Because answers must stay
        // empty before every piece, the board may answer only once the final 3-byte piece
        // completes the frame.
        for (qsizetype at = 0; at < request.size(); at += 20) {
            QVERIFY(answers.isEmpty());
            answers += bms.receive(request.mid(at, 20));
        }
        // A write is echoed as address, function, start register 0x1100 and register count 0x4D
        // (77), with a fresh CRC.
        QCOMPARE(answers, QList<QByteArray>{withCrc(hex("FE101100004D"))});
        QCOMPARE(bms.parameterRegisters(), values);

        const QByteArray read = onlyAnswer(bms, buildReadParamCmd());
        QCOMPARE(BmsParameters::fromRegisterData(*BmsParser::extractRegisterData(read))->registers(), values);

        QCOMPARE(onlyAnswer(bms, buildMosCmd(CommandRegister::factoryReset, 1)),
                 withCrc(hex("FE1018020001")));
        // The factory reset brings register 14 back to its default of 3650 and discards the 3600
        // written above.
        QCOMPARE(bms.parameterRegisters()[14], 3650);
    }

    // A pack of another capacity reports it in its parameters, its full capacity and its serial, and a
    // factory reset brings back its own capacity, not the 100 Ah of the default pack.
    void designCapacityIsThePacksOwn()
    {
        VirtualClock clock;
        // A capacity register of 2800 means 280.0 Ah, so the full capacity is checked against 270
        // to 280 Ah and the serial is expected to carry "280AH".
        VirtualBms bms(clock, 3, 2800);
        QCOMPARE(bms.parameterRegisters()[1], 2800);
        const BmsOverview overview =
            BmsParser::parseOverview(*BmsParser::extractRegisterData(onlyAnswer(bms, buildReadBmsCmd())));
        QVERIFY2(overview.capacity() > 270 && overview.capacity() <= 280,
                 qPrintable(QString::number(overview.capacity())));
        QVERIFY2(overview.packSn().startsWith("LFP-51V2-280AH-"), qPrintable(overview.packSn()));

        QList<std::uint16_t> values = bms.parameterRegisters();
        values[1] = 1000;
        onlyAnswer(bms, buildWriteParamCmd(values));
        QCOMPARE(bms.parameterRegisters()[1], 1000);
        onlyAnswer(bms, buildMosCmd(CommandRegister::factoryReset, 1));
        // The factory default follows the capacity the board was built with, not the value written
        // just before the reset.
        QCOMPARE(bms.parameterRegisters()[1], 2800);
    }

    // Cell 7 goes 20 mV past the board's own over-voltage threshold, whatever it is set to, within the
    // first minute, stays past it for over a minute and comes back; the board raises no protection.
    void cellOvervoltageCoursePassesTheBoardsThreshold_data()
    {
        // The threshold is given in mV, and the cell registers are in tenths of a mV, hence the
        // factor of 10 in the test.
        QTest::addColumn<int>("thresholdMv");
        QTest::newRow("the default 3.650 V") << 3650;
        QTest::newRow("set to 3.550 V") << 3550;
    }

    void cellOvervoltageCoursePassesTheBoardsThreshold()
    {
        QFETCH(int, thresholdMv);
        VirtualClock clock;
        VirtualBms bms(clock);
        bms.setScenario(SimulationScenario::CellOvervoltage);
        QList<std::uint16_t> parameters = bms.parameterRegisters();
        parameters[14] = std::uint16_t(thresholdMv);
        // The threshold write must be echoed once before the scenario's course is sampled.
        QCOMPARE(bms.receive(buildWriteParamCmd(parameters)).size(), 1);

        std::optional<int> firstPast;
        int lastPast = 0;
        int peak = 0;
        for (int second = 0; second <= 240; ++second) {
            const QList<std::uint16_t> status = bms.statusRegisters();
            // Registers 46 to 48 must stay zero in every sample, so crossing the threshold raises
            // no alarm or protection bit.
            QCOMPARE(status[46] | status[47] | status[48], 0);
            // Cell registers start at index 60, so index 66 is cell 7.
            const int cell7 = status[60 + 6];
            peak = std::max(peak, cell7);
            if (cell7 > thresholdMv * 10) {
                firstPast = firstPast.value_or(second);
                lastPast = second;
            }
            clock.advance(1s);
        }
        // With the default threshold the peak is (3650 + 20) × 10 = 36700.
        QCOMPARE(peak, (thresholdMv + 20) * 10);
        QVERIFY(firstPast && *firstPast < 60);
        QVERIFY2(lastPast - *firstPast >= 60, qPrintable(QString::number(lastPast - *firstPast)));
        QVERIFY2(lastPast < 120, qPrintable(QString::number(lastPast)));
    }

    void framingAndErrors_data()
    {
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<QList<QByteArray>>("expected");

        const QByteArray readParams = buildReadParamCmd();
        const QByteArray paramAnswerHead = hex("FE039A");
        QByteArray badCrc = readParams;
        // Flipping one bit of byte 7, the last CRC byte of the 8-byte read request, is enough to
        // make the CRC check fail.
        badCrc[7] = char(badCrc[7] ^ 0x01);

        QTest::newRow("bad CRC is silent") << badCrc << QList<QByteArray>{};
        QTest::newRow("other address is silent") << withCrc(hex("0103110000 4D")) << QList<QByteArray>{};
        QTest::newRow("noise before a frame")
            << hex("00FF1055AA") + readParams << QList<QByteArray>{paramAnswerHead};
        QTest::newRow("bad frame then good one") << badCrc + readParams << QList<QByteArray>{paramAnswerHead};
        // A write header promising 255 data bytes must not hold back the real request behind it.
        QTest::newRow("false long header")
            << hex("FE10110000 7FFF") + readParams << QList<QByteArray>{paramAnswerHead};
        QTest::newRow("two frames in one piece")
            << readParams + readParams << QList<QByteArray>{paramAnswerHead, paramAnswerHead};
        // Exception answers carry the function code with bit 7 set (0x83, 0x90, 0x86) followed by
        // a code: 01 for an unsupported function, 02 for an address out of range, 03 for a bad
        // value.
        QTest::newRow("read outside the blocks")
            << withCrc(hex("FE0320000001")) << QList<QByteArray>{withCrc(hex("FE8302"))};
        // 0x5D = 93 registers starting at 0x1000 runs one past the 92-register status block.
        QTest::newRow("read past the status block")
            << withCrc(hex("FE031000005D")) << QList<QByteArray>{withCrc(hex("FE8302"))};
        QTest::newRow("read of no registers")
            << withCrc(hex("FE0310000000")) << QList<QByteArray>{withCrc(hex("FE8303"))};
        QTest::newRow("write to 0x1804")
            << buildMosCmd(0x1804, 1) << QList<QByteArray>{withCrc(hex("FE9002"))};
        // The write starts at 0x114C, parameter index 76 and the last one in the block, so its
        // second register, 0x114D, lies outside the block.
        QTest::newRow("write across the parameter block end")
            << withCrc(hex("FE10114C000204 00010002")) << QList<QByteArray>{withCrc(hex("FE9002"))};
        QTest::newRow("MOS value 2") << buildMosCmd(CommandRegister::chargeMos, 2)
                                     << QList<QByteArray>{withCrc(hex("FE9003"))};
        QTest::newRow("unsupported function")
            << withCrc(hex("FE0611000001")) << QList<QByteArray>{withCrc(hex("FE8601"))};
    }

    // Each expected answer is given whole, or by its first bytes when its data are live values.
    void framingAndErrors()
    {
        QFETCH(QByteArray, input);
        QFETCH(QList<QByteArray>, expected);
        // Each input is fed one byte at a time, seven at a time and whole, each with a fresh
        // board, so reassembly must not depend on how the bytes are split.
        for (const qsizetype piece : {qsizetype(1), qsizetype(7), input.size()}) {
            VirtualClock clock;
            VirtualBms bms(clock);
            QList<QByteArray> answers;
            for (qsizetype at = 0; at < input.size(); at += piece)
                answers += bms.receive(input.mid(at, piece));
            QCOMPARE(answers.size(), expected.size());
            for (int i = 0; i < answers.size(); ++i)
                QVERIFY2(answers[i].startsWith(expected[i]), qPrintable(answers[i].toHex(' ')));
        }
    }

    // A write that changes the MODBUS address is answered from the old address; from then on the board
    // answers at the new address only, until a factory reset sent there brings 0xFE back.
    void answersAtItsNewAddressOnly()
    {
        VirtualClock clock;
        VirtualBms bms(clock);
        QList<std::uint16_t> values = bms.parameterRegisters();
        values[0] = 0x01;
        const QByteArray write = buildWriteParamCmd(values);
        // The echo is the first six bytes of the write with a new CRC, and still carries the old
        // address 0xFE.
        QCOMPARE(bms.receive(write), QList<QByteArray>{withCrc(write.first(6))});
        QCOMPARE(bms.address(), std::uint8_t(0x01));

        QVERIFY(bms.receive(buildReadParamCmd()).isEmpty());
        QVERIFY(bms.receive(buildReadBmsCmd()).isEmpty());
        const QList<QByteArray> answers = bms.receive(withCrc(hex("01031100004D")));
        QCOMPARE(answers.size(), 1);
        // The answer at the new address starts with 01 03 9A, and its first register, the address
        // itself, is 0x0001.
        QVERIFY2(answers[0].startsWith(hex("01039A0001")), qPrintable(answers[0].toHex(' ')));

        // A write of 1 to register 0x1802 (count 1, 2 bytes) is the factory reset command, sent
        // here to address 0x01.
        QCOMPARE(bms.receive(withCrc(hex("0110180200010200 01"))).size(), 1); // factory reset at 0x01
        QCOMPARE(bms.address(), kBmsSlaveAddress);
        QCOMPARE(bms.receive(buildReadParamCmd()).size(), 1);
    }

    void mosCommandsSwitchTheCurrent()
    {
        VirtualClock clock;
        VirtualBms bms(clock, 3);
        // The offset stands for a sensor zero error; with no charge path the measured current can
        // only rise to this offset.
        bms.setCurrentOffsetMa(37);
        QCOMPARE(onlyAnswer(bms, buildMosCmd(CommandRegister::chargeMos, 0)), withCrc(hex("FE1018060001")));
        QVERIFY(!bms.chargeMosOn());
        QVERIFY(bms.dischargeMosOn());
        for (int minute = 0; minute < 120; ++minute) {
            clock.advance(1min);
            const auto status = bms.statusRegisters();
            QVERIFY(!flag(status, 0) && flag(status, 1));
            // With the charge MOS off, the current never goes above the 37 mA offset.
            QVERIFY(currentMa(status) <= 37);
        }

        bms.receive(buildMosCmd(CommandRegister::dischargeMos, 0));
        const double soc = socPercent(bms.statusRegisters());
        clock.advance(30min);
        // With both MOS off, only the offset remains as current, and the SOC stays exactly where
        // it was after 30 minutes.
        QCOMPARE(currentMa(bms.statusRegisters()), 37);
        QCOMPARE(socPercent(bms.statusRegisters()), soc);
        bms.receive(buildMosCmd(CommandRegister::currentCalibration, 1));
        // Calibration removes the offset. The 0x33 mask then covers bits 0, 1, 4 and 5: both MOS
        // off, and neither charging nor discharging.
        QCOMPARE(currentMa(bms.statusRegisters()), 0);
        QCOMPARE(bms.statusRegisters()[49] & 0x33, 0);

        bms.receive(buildMosCmd(CommandRegister::reset, 1));
        QVERIFY(bms.chargeMosOn() && bms.dischargeMosOn());
        // The reset command switches both MOS on again, and bits 0 and 1 follow.
        QCOMPARE(bms.statusRegisters()[49] & 0x03, 0x03);
        bms.receive(buildMosCmd(CommandRegister::shutdown, 1));
        QVERIFY(!bms.chargeMosOn() && !bms.dischargeMosOn());
    }

    void liveValuesMoveButStayInRange()
    {
        VirtualClock clock;
        VirtualBms bms(clock, 11);
        auto previous = bms.statusRegisters();
        double lowestSoc = 100, highestSoc = 0;
        int charging = 0, discharging = 0, warned = 0;
        // 1440 one-minute steps span a virtual day, and every sample is compared with the one
        // before it.
        for (int minute = 0; minute < 24 * 60; ++minute) {
            clock.advance(1min);
            const auto status = bms.statusRegisters();
            const double soc = socPercent(status);
            QVERIFY(soc >= 0 && soc <= 100);
            QVERIFY2(qAbs(soc - socPercent(previous)) < 1, "SOC jumps");
            lowestSoc = qMin(lowestSoc, soc);
            highestSoc = qMax(highestSoc, soc);

            const std::int32_t current = currentMa(status);
            QVERIFY(qAbs(current) < 30'000);
            // The charging and discharging bits use a deadband of 100 mA, so currents between -100
            // and 100 mA set neither bit.
            QCOMPARE(flag(status, 4), current > 100);
            QCOMPARE(flag(status, 5), current < -100);
            charging += current > 0;
            discharging += current < 0;
            warned += status[46] != 0;

            std::uint16_t lowest = 0xFFFF, highest = 0;
            for (int cell = 0; cell < 16; ++cell) {
                lowest = qMin(lowest, status[60 + cell]);
                highest = qMax(highest, status[60 + cell]);
            }
            // Cells are in tenths of a mV: between 3.0 and 3.5 V, with a spread under 30 mV.
            QVERIFY(lowest > 30000 && highest < 35000);
            QVERIFY(highest - lowest < 300);
            for (int sensor = 0; sensor < 4; ++sensor) {
                // Temperatures are signed tenths of a degree, so the cast is needed for values
                // below zero.
                const auto tenths = std::int16_t(status[51 + sensor]);
                QVERIFY(tenths > 100 && tenths < 450);
            }
            // Registers 38 and 39 never decrease. Register 41 may decrease only in a step where
            // register 40 increased.
            QVERIFY(status[38] >= previous[38] && status[39] >= previous[39]);
            QVERIFY(status[41] >= previous[41] || status[40] > previous[40]);
            previous = status;
        }
        QVERIFY2(highestSoc - lowestSoc > 5, "SOC should follow the current");
        QVERIFY(charging > 200 && discharging > 200);
        // A nonzero register 46 must appear in at least one minute of the day but in fewer than
        // 60.
        QVERIFY2(warned > 0 && warned < 60, qPrintable(QString::number(warned)));
    }

    void writeFaults_data()
    {
        QTest::addColumn<SimulationFault>("fault");
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<QList<int>>("keptRegisters"); // indices that keep their old value

        const QByteArray echo = withCrc(hex("FE101100004D"));
        QTest::newRow("write-refused")
            << SimulationFault::WriteRefused << withCrc(hex("FE9004")) << QList<int>{14, 76};
        // The whole block is written, most registers with their own value: the lowest that changes is 14.
        QTest::newRow("write-ignores-one") << SimulationFault::WriteIgnoresOne << echo << QList<int>{14};
        // The reverted write is echoed and stored, and is then undone by the board.
        QTest::newRow("write-reverts") << SimulationFault::WriteReverts << echo << QList<int>{};
    }

    // Parameter writes misbehave as asked; the command registers never do.
    void writeFaults()
    {
        QFETCH(SimulationFault, fault);
        QFETCH(QByteArray, answer);
        QFETCH(QList<int>, keptRegisters);
        VirtualClock clock;
        VirtualBms bms(clock);
        bms.setFaults({fault});
        const QList<std::uint16_t> before = bms.parameterRegisters();
        QList<std::uint16_t> values = before;
        values[14] = 3600;
        values[76] = 35;
        QCOMPARE(onlyAnswer(bms, buildWriteParamCmd(values)), answer);

        QList<std::uint16_t> expected = values;
        for (int index : keptRegisters)
            expected[index] = before[index];
        QCOMPARE(bms.parameterRegisters(), expected);
        // Nothing changes at 2900 ms; at 3000 ms a reverting fault has restored the old block,
        // while the other faults leave it as it was.
        clock.advance(2900ms);
        QCOMPARE(bms.parameterRegisters(), expected);
        clock.advance(100ms);
        QCOMPARE(bms.parameterRegisters(), fault == SimulationFault::WriteReverts ? before : expected);

        // The faults apply only to the parameter block: a MOS command is still switched and stays
        // switched after five more seconds.
        QCOMPARE(onlyAnswer(bms, buildMosCmd(CommandRegister::chargeMos, 0)), withCrc(hex("FE1018060001")));
        QVERIFY(!bms.chargeMosOn());
        clock.advance(5s);
        QVERIFY(!bms.chargeMosOn());
    }

    void sameSeedSameValuesHoweverOftenRead()
    {
        VirtualClock clock;
        VirtualBms readOften(clock, 5);
        VirtualBms readOnce(clock, 5);
        VirtualBms otherSeed(clock, 6);
        // All three boards share one clock; one is read every 7 s for three hours and another only
        // at the end, so equal results mean the values depend on seed and time alone and not on
        // how often they are read.
        for (int second = 0; second < 3 * 3600; second += 7) {
            clock.advance(7s);
            readOften.statusRegisters();
        }
        clock.advance(500ms);
        QCOMPARE(readOnce.statusRegisters(), readOften.statusRegisters());
        QVERIFY(otherSeed.statusRegisters() != readOnce.statusRegisters());
    }
};

// Runs the tests under a QCoreApplication, without a GUI.
QTEST_GUILESS_MAIN(TestVirtualBms)
#include "tst_sim_virtual_bms.moc"
