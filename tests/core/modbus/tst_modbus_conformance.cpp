// Our frames against a real Modbus RTU slave: libmodbus serving a register map on a pseudo-terminal.
// The test plays the master on the pty's master side; libmodbus holds the other side as its serial line.

#include "core/l10n/strings.h"
#include "core/modbus/crc16.h"
#include "core/modbus/modbus_cmd.h"
#include "core/models/bms_parameters.h"
#include "core/parser/bms_parser.h"

#include <QTest>
#include <array>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <iterator>
#include <modbus.h>
#include <optional>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr auto kIoTimeout = 500ms;

std::uint8_t byteAt(QByteArrayView bytes, qsizetype i)
{
    return static_cast<std::uint8_t>(bytes[i]);
}

// Bit by bit, independent of the table-driven crc16 under test.
std::uint16_t referenceCrc(QByteArrayView bytes)
{
    std::uint16_t crc = 0xFFFF;
    for (char c : bytes) {
        crc ^= static_cast<std::uint8_t>(c);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1) ? (crc >> 1) ^ 0xA001 : crc >> 1;
    }
    return crc;
}

bool hasValidCrc(QByteArrayView frame, std::uint16_t (*crc)(QByteArrayView))
{
    const qsizetype n = frame.size();
    return n >= 4 && crc(frame.first(n - 2)) == (byteAt(frame, n - 2) | byteAt(frame, n - 1) << 8);
}

// Frame lengths as the header announces them; 0 while the header is still incomplete.
qsizetype requestLength(QByteArrayView f)
{
    if (f.size() < 2)
        return 0;
    if (byteAt(f, 1) != 0x10)
        return 8;
    return f.size() < 7 ? 0 : 9 + byteAt(f, 6);
}

qsizetype answerLength(QByteArrayView f)
{
    if (f.size() < 3)
        return 0;
    if (byteAt(f, 1) & 0x80)
        return 5;
    return byteAt(f, 1) == 0x03 ? 5 + byteAt(f, 2) : 8;
}

bool waitFor(int fd, short events, Clock::time_point deadline)
{
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    pollfd p{fd, events, 0};
    return left > 0 && poll(&p, 1, static_cast<int>(left)) > 0;
}

bool writeAll(int fd, QByteArrayView bytes)
{
    const auto deadline = Clock::now() + kIoTimeout;
    while (!bytes.isEmpty()) {
        const ssize_t n = write(fd, bytes.data(), static_cast<size_t>(bytes.size()));
        if (n > 0)
            bytes = bytes.sliced(n);
        else if ((n < 0 && errno != EAGAIN) || !waitFor(fd, POLLOUT, deadline))
            return false;
    }
    return true;
}

// One whole frame, however the line splits it; whatever else is already waiting comes along, so extra
// bytes show up as a wrong length. nullopt when the frame is not complete within the timeout.
std::optional<QByteArray> readFrame(int fd, qsizetype (*lengthOf)(QByteArrayView))
{
    const auto deadline = Clock::now() + kIoTimeout;
    QByteArray frame;
    while (lengthOf(frame) == 0 || frame.size() < lengthOf(frame)) {
        if (!waitFor(fd, POLLIN, deadline))
            return std::nullopt;
        char chunk[512];
        const ssize_t n = read(fd, chunk, sizeof chunk);
        if (n > 0)
            frame.append(chunk, n);
        else if (n == 0 || errno != EAGAIN)
            return std::nullopt;
    }
    return frame;
}

// libmodbus as the BMS: an RTU slave whose holding registers the test sets and inspects.
//
// libmodbus 3.1.6 cannot be given our address: modbus_set_slave() refuses anything above 247 (EINVAL),
// and modbus_receive() drops a frame for another address unchecked (it returns 0). So the slave step
// reads each request off libmodbus's own descriptor, checks length and CRC as modbus_receive() would,
// and passes it to modbus_reply(). From there on it is all libmodbus: it decodes the request, reads or
// writes the mapping, and builds the answer (addressed like the request, with its own CRC) and sends it.
// Driving the slave step by step in the test's thread keeps every wait bounded by kIoTimeout.
class RtuSlaveOnPty
{
public:
    RtuSlaveOnPty(std::uint16_t firstRegister, int registerCount)
    {
        m_master = posix_openpt(O_RDWR | O_NOCTTY);
        if (m_master < 0 || grantpt(m_master) != 0 || unlockpt(m_master) != 0 ||
            fcntl(m_master, F_SETFL, O_NONBLOCK) != 0) {
            m_error = QStringLiteral("no pseudo-terminal: %1").arg(qt_error_string(errno));
            return;
        }
        m_ctx = modbus_new_rtu(ptsname(m_master), 115200, 'N', 8, 1);
        if (!m_ctx || modbus_connect(m_ctx) != 0) {
            m_error = QStringLiteral("libmodbus cannot open the line: %1").arg(modbus_strerror(errno));
            return;
        }
        m_map = modbus_mapping_new_start_address(0, 0, 0, 0, firstRegister, registerCount, 0, 0);
        if (!m_map)
            m_error = QStringLiteral("no register mapping");
    }

    ~RtuSlaveOnPty()
    {
        if (m_map)
            modbus_mapping_free(m_map);
        if (m_ctx) {
            modbus_close(m_ctx);
            modbus_free(m_ctx);
        }
        if (m_master >= 0)
            close(m_master);
    }

    RtuSlaveOnPty(const RtuSlaveOnPty &) = delete;
    RtuSlaveOnPty &operator=(const RtuSlaveOnPty &) = delete;

    bool isReady() const { return m_error.isEmpty(); }
    const QString &error() const { return m_error; }

    std::uint16_t &reg(std::uint16_t address)
    {
        const int i = address - m_map->start_registers;
        Q_ASSERT(i >= 0 && i < m_map->nb_registers);
        return m_map->tab_registers[i];
    }

    // Sends our request over the line, lets libmodbus answer it, and returns the answer as the master
    // side receives it.
    std::optional<QByteArray> transact(const QByteArray &request)
    {
        if (!writeAll(m_master, request))
            return fail(QStringLiteral("request not written: %1").arg(qt_error_string(errno)));
        const auto received = readFrame(modbus_get_socket(m_ctx), requestLength);
        if (!received)
            return fail(QStringLiteral("request did not arrive whole"));
        if (*received != request)
            return fail(QStringLiteral("the line changed the request: %1").arg(received->toHex(' ')));
        if (!hasValidCrc(*received, referenceCrc))
            return fail(QStringLiteral("request CRC wrong: %1").arg(received->toHex(' ')));
        const auto *bytes = reinterpret_cast<const std::uint8_t *>(received->constData());
        if (modbus_reply(m_ctx, bytes, static_cast<int>(received->size()), m_map) < 0)
            return fail(QStringLiteral("libmodbus did not answer: %1").arg(modbus_strerror(errno)));
        const auto answer = readFrame(m_master, answerLength);
        if (!answer)
            return fail(QStringLiteral("answer did not arrive whole"));
        return answer;
    }

private:
    std::nullopt_t fail(const QString &why)
    {
        m_error = why;
        return std::nullopt;
    }

    int m_master = -1;
    modbus_t *m_ctx = nullptr;
    modbus_mapping_t *m_map = nullptr;
    QString m_error;
};

// Serial texts hold two characters per register, the first in the low byte; unused places are zero.
void setText(RtuSlaveOnPty &slave, std::uint16_t first, int registers, QByteArrayView text)
{
    for (int k = 0; k < registers; ++k) {
        const auto at = [&](qsizetype i) { return i < text.size() ? byteAt(text, i) : 0; };
        slave.reg(first + k) = static_cast<std::uint16_t>(at(2 * k + 1) << 8 | at(2 * k));
    }
}

void setU32(RtuSlaveOnPty &slave, std::uint16_t first, std::uint32_t value)
{
    slave.reg(first) = static_cast<std::uint16_t>(value >> 16);
    slave.reg(first + 1) = static_cast<std::uint16_t>(value);
}

std::uint16_t asRegister(int signedValue)
{
    return static_cast<std::uint16_t>(signedValue);
}

// A plausible 16-cell LFP configuration. It includes negative temperatures (two's complement) and
// register bytes a terminal could take for control characters: CR (13), XON (17) and XOFF (19).
QList<std::uint16_t> parameterBlock()
{
    // clang-format off
    const int values[] = {
        254, 2800, 16, 250, 0x0A0D,                                                   // basic
        1, 5840, 100, 5600, 1, 4000, 200, 4400,                                       // pack voltage
        1, 3650, 100, 3400, 1, 2500, 100, 2900, 0, 2000, 300, 2500, 1, 300, 500, 100, // cell voltage
        1, 1500, 300, 60, 1, 2000, 1000, 60, 1, 4000, 13, 30,                         // current
        1, 90, 5, 75, 1, 65, 5, 55, 1, 55, 17, 50, 1, 60, 19, 55,                     // over-temperature
        1, 0, 5, 5, 1, -20, 5, -10, 1, 15, 10, 8,                                     // under-temp., spread
        1, 2, -5, 10, 1, 20, 10, 30,                                                  // heating, low charge
    };
    // clang-format on
    static_assert(std::size(values) == BmsParameters::kCount);
    QList<std::uint16_t> block;
    for (int v : values)
        block.append(asRegister(v));
    return block;
}

QByteArray writeEcho(std::uint16_t start, std::uint16_t count)
{
    QByteArray echo = QByteArray::fromHex("FE10");
    for (std::uint16_t v : {start, count})
        echo.append(char(v >> 8)).append(char(v & 0xFF));
    const std::uint16_t crc = referenceCrc(echo);
    return echo.append(char(crc & 0xFF)).append(char(crc >> 8));
}

} // namespace

class TestModbusConformance : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { S::setLocale(QStringLiteral("en")); }

    void statusAnswerDecodes()
    {
        RtuSlaveOnPty bms(0x1000, 0x808);
        QVERIFY2(bms.isReady(), qPrintable(bms.error()));
        setText(bms, 0x1000, 16, "OT-BMS-24-00042");
        setText(bms, 0x1010, 16, "  PK16S280Ah");                // leading blanks are trimmed
        bms.reg(0x1020) = 5321;                                  // 53.21 V
        setU32(bms, 0x1021, static_cast<std::uint32_t>(-12345)); // discharging at 12.345 A
        bms.reg(0x1023) = 8765;                                  // 87.65 %
        bms.reg(0x1024) = 9800;                                  // 98 %
        bms.reg(0x1025) = 2800;                                  // 280.0 Ah
        bms.reg(0x1026) = 123;
        bms.reg(0x1027) = 456;
        setU32(bms, 0x1028, 100000);     // 10000.0 Ah
        setU32(bms, 0x102A, 0x80000001); // top bit set: still unsigned
        setU32(bms, 0x102C, 0xFFFFFFFF); // unused registers, must be skipped
        bms.reg(0x102E) = 0x0204;
        bms.reg(0x102F) = 0x8201;
        bms.reg(0x1030) = 0x0105; // bit 8 has no level-3 name
        bms.reg(0x1031) = 0x8013; // bit 15 is not a status flag
        bms.reg(0x1032) = 4;
        const std::array<int, 8> temps{315, -100, 265, -25, 999, 0, -400, 0}; // 0.1 °C
        for (std::size_t i = 0; i < temps.size(); ++i)
            bms.reg(0x1033 + i) = asRegister(temps[i]);
        bms.reg(0x103B) = 16;
        const std::array<std::uint16_t, 16> cells{33010, 33020, 32850, 33250, 33300, 33120, 33000, 33080,
                                                  33150, 33090, 33070, 33060, 33110, 33040, 33030, 33020};
        for (std::size_t i = 0; i < 32; ++i)
            bms.reg(0x103C + i) = i < cells.size() ? cells[i] : 0xFFFF; // beyond the count: never read

        const auto answer = bms.transact(buildReadBmsCmd());
        QVERIFY2(answer, qPrintable(bms.error()));
        QCOMPARE(answer->size(), 189);
        QCOMPARE(answer->first(3), QByteArray::fromHex("FE03B8"));
        QVERIFY2(hasValidCrc(*answer, crc16), "crc16 disagrees with the CRC libmodbus sent");

        const auto data = BmsParser::extractRegisterData(*answer);
        QVERIFY(data);
        QCOMPARE(data->size(), 184);

        const BmsOverview o = BmsParser::parseOverview(*data);
        QCOMPARE(o.bmsSn(), QStringLiteral("OT-BMS-24-00042"));
        QCOMPARE(o.packSn(), QStringLiteral("PK16S280Ah"));
        QCOMPARE(o.totalVoltage(), 53.21);
        QCOMPARE(o.totalCurrent(), -12.345);
        QCOMPARE(o.soc(), 87.65);
        QCOMPARE(o.soh(), 98.0);
        QCOMPARE(o.capacity(), 280.0);
        QCOMPARE(o.cycleCount(), 123);
        QCOMPARE(o.protLevel1(), QStringLiteral("Cell OV | Temp Diff."));
        QCOMPARE(o.protLevel2(), QStringLiteral("Total OV | Short Circuit | Discharge Low Temp"));
        QCOMPARE(o.sysStatus().size(), 15);
        for (const SysStatusBit &flag : o.sysStatus()) {
            const bool expected = QStringList{"CMOS_FLAG", "DMOS_FLAG", "CSG_FLAG"}.contains(flag.key());
            QVERIFY2(flag.active() == expected, qPrintable(flag.key()));
        }
        QCOMPARE(o.mosTemp(), 31.5);
        QCOMPARE(o.maxCellTemp(), 26.5); // temperatures 2 to 4 only
        QCOMPARE(o.minCellTemp(), -10.0);
        QCOMPARE(o.maxCellVoltage(), 3.33);
        QCOMPARE(o.minCellVoltage(), 3.285);
        QCOMPARE(o.maxVoltageDiff(), 0.045);

        const BmsDetail d = BmsParser::parseDetail(*data);
        QCOMPARE(d.totalVoltage(), 53.21);
        QCOMPARE(d.totalCurrent(), -12.345);
        QCOMPARE(d.soc(), 87.65);
        QCOMPARE(d.soh(), 98.0);
        QCOMPARE(d.capacity(), 280.0);
        QCOMPARE(d.cycleCount(), 123);
        QCOMPARE(d.chargeCount(), 456);
        QCOMPARE(d.totalCharged(), 10000.0);
        QCOMPARE(d.totalDischarged(), 214748364.9);
        QCOMPARE(d.protLevel1(), o.protLevel1());
        QCOMPARE(d.protLevel2(), o.protLevel2());
        QCOMPARE(d.protLevel3(), QStringLiteral("Charge MOS Fault | Sensor Disconnected"));
        QCOMPARE(d.sysStatusText(), QStringLiteral("Charge MOS | Discharge MOS | Charging"));
        QCOMPARE(d.tempCount(), 4);
        const QList<double> expectedTemps{31.5, -10.0, 26.5, -2.5, 99.9, 0.0, -40.0, 0.0};
        QCOMPARE(d.temperatures().size(), expectedTemps.size());
        for (qsizetype i = 0; i < expectedTemps.size(); ++i)
            QCOMPARE(d.temperatures()[i], expectedTemps[i]);
        QCOMPARE(d.cellCount(), 16);
        QCOMPARE(d.cellVoltages().size(), 16);
        for (std::size_t i = 0; i < cells.size(); ++i)
            QCOMPARE(d.cellVoltages()[i], cells[i] / 10000.0);

        // One notification per frame: the answer cut in two yields no status data from either piece.
        QVERIFY(!BmsParser::extractRegisterData(answer->first(120)));
        const auto tail = BmsParser::extractRegisterData(answer->sliced(120));
        QVERIFY(!tail || (tail->size() != 184 && tail->size() != 154));
    }

    void parameterAnswerDecodes()
    {
        RtuSlaveOnPty bms(0x1000, 0x808);
        QVERIFY2(bms.isReady(), qPrintable(bms.error()));
        const QList<std::uint16_t> block = parameterBlock();
        for (int i = 0; i < block.size(); ++i)
            bms.reg(0x1100 + i) = block[i];
        bms.reg(0x114D) = 0xBEEF; // one past the block: not part of the answer

        const auto answer = bms.transact(buildReadParamCmd());
        QVERIFY2(answer, qPrintable(bms.error()));
        QCOMPARE(answer->size(), 159);
        QCOMPARE(answer->first(3), QByteArray::fromHex("FE039A"));
        QVERIFY(hasValidCrc(*answer, crc16));

        const auto data = BmsParser::extractRegisterData(*answer);
        QVERIFY(data);
        const auto params = BmsParameters::fromRegisterData(*data);
        QVERIFY(params);
        QCOMPARE(params->registers(), block);
    }

    void parameterWriteIsStored()
    {
        RtuSlaveOnPty bms(0x1000, 0x808);
        QVERIFY2(bms.isReady(), qPrintable(bms.error()));
        for (std::uint16_t a = 0x10FF; a <= 0x114D; ++a)
            bms.reg(a) = 0x5A5A;
        const QList<std::uint16_t> block = parameterBlock();

        const auto answer = bms.transact(buildWriteParamCmd(block));
        QVERIFY2(answer, qPrintable(bms.error()));
        QCOMPARE(*answer, writeEcho(0x1100, 77));
        QVERIFY(!BmsParser::extractRegisterData(*answer)); // write answers are never taken as data

        for (int i = 0; i < block.size(); ++i)
            QCOMPARE(bms.reg(0x1100 + i), block[i]);
        QCOMPARE(bms.reg(0x10FF), std::uint16_t(0x5A5A));
        QCOMPARE(bms.reg(0x114D), std::uint16_t(0x5A5A));

        // What was written reads back unchanged through our own read.
        const auto readBack = bms.transact(buildReadParamCmd());
        QVERIFY2(readBack, qPrintable(bms.error()));
        const auto data = BmsParser::extractRegisterData(*readBack);
        QVERIFY(data);
        QCOMPARE(BmsParameters::fromRegisterData(*data)->registers(), block);
    }

    void commandIsStored_data()
    {
        QTest::addColumn<std::uint16_t>("reg");
        QTest::addColumn<std::uint16_t>("value");
        QTest::newRow("reset") << CommandRegister::reset << std::uint16_t(1);
        QTest::newRow("shutdown") << CommandRegister::shutdown << std::uint16_t(1);
        QTest::newRow("factory reset") << CommandRegister::factoryReset << std::uint16_t(1);
        QTest::newRow("current calibration") << CommandRegister::currentCalibration << std::uint16_t(1);
        QTest::newRow("charge MOS on") << CommandRegister::chargeMos << std::uint16_t(1);
        QTest::newRow("charge MOS off") << CommandRegister::chargeMos << std::uint16_t(0);
        QTest::newRow("discharge MOS on") << CommandRegister::dischargeMos << std::uint16_t(1);
        QTest::newRow("discharge MOS off") << CommandRegister::dischargeMos << std::uint16_t(0);
    }

    void commandIsStored()
    {
        QFETCH(std::uint16_t, reg);
        QFETCH(std::uint16_t, value);
        RtuSlaveOnPty bms(0x1000, 0x808);
        QVERIFY2(bms.isReady(), qPrintable(bms.error()));
        for (std::uint16_t a = 0x1800; a <= 0x1807; ++a)
            bms.reg(a) = 0xA5A5;

        const auto answer = bms.transact(buildMosCmd(reg, value));
        QVERIFY2(answer, qPrintable(bms.error()));
        QCOMPARE(*answer, writeEcho(reg, 1));

        for (std::uint16_t a = 0x1800; a <= 0x1807; ++a)
            QCOMPARE(bms.reg(a), a == reg ? value : std::uint16_t(0xA5A5));
    }

    // A BMS without the status block answers with exception 0x02 (illegal data address).
    void exceptionAnswerIsRejected()
    {
        RtuSlaveOnPty bms(kParamBlockStart, kParamBlockRegisters);
        QVERIFY2(bms.isReady(), qPrintable(bms.error()));

        const auto answer = bms.transact(buildReadBmsCmd());
        QVERIFY2(answer, qPrintable(bms.error()));
        QCOMPARE(answer->first(3), QByteArray::fromHex("FE8302"));
        QVERIFY(hasValidCrc(*answer, crc16));
        QVERIFY(!BmsParser::extractRegisterData(*answer));
    }
};

QTEST_GUILESS_MAIN(TestModbusConformance)
#include "tst_modbus_conformance.moc"
