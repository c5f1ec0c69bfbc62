/*
 * Simulates a BMS as a Modbus RTU slave at the byte level. receive() joins incoming bytes into
 * frames, skips frames for another address and sends each remaining frame through answer().
 * answer() checks the function and count, then hands off to answerRead() or to answerWrite(); the
 * latter either stores parameters or runs a command. Parameters live in m_parameters, from which
 * address() is also read, so a stored write can change which frames are answered next. Live values
 * come from the battery model, with the chosen scenario's course laid over them on each read.
 */
#include "virtual_bms.h"

#include "core/async/async.h"
#include "core/modbus/crc16.h"
#include "core/modbus/modbus_cmd.h"
#include "core/time/clock.h"
#include "default_parameters.h"

using namespace std::chrono_literals;

namespace {

constexpr std::uint8_t kReadHoldingRegisters = 0x03;
constexpr std::uint8_t kWriteMultipleRegisters = 0x10;
constexpr std::uint8_t kIllegalFunction = 0x01;
constexpr std::uint8_t kIllegalDataAddress = 0x02;
constexpr std::uint8_t kIllegalDataValue = 0x03;
constexpr std::uint8_t kSlaveDeviceFailure = 0x04;
// The fault-driven revert runs after this delay, measured on the injected clock rather than wall
// time.
constexpr auto kRevertDelay = 3s;
constexpr int kMaxReadRegisters = 125;
// The first parameter is the board's own MODBUS address (its low byte).
constexpr qsizetype kModbusAddressRegister = 0;

std::uint16_t u16At(const QByteArray &frame, qsizetype offset)
{
    // Registers are big-endian on the wire: bytes 0x12 0x34 give 0x1234.
    return std::uint16_t(std::uint8_t(frame[offset]) << 8 | std::uint8_t(frame[offset + 1]));
}

void appendU16(QByteArray &frame, std::uint16_t value)
{
    frame.append(char(value >> 8)).append(char(value & 0xFF));
}

QByteArray withCrc(QByteArray frame)
{
    const std::uint16_t crc = crc16(frame);
    // Modbus RTU sends the CRC low byte first, unlike the register values.
    return frame.append(char(crc & 0xFF)).append(char(crc >> 8));
}

// The standard answer to a write: address, function, start and count.
QByteArray writeEcho(const QByteArray &request)
{
    // The echo copies the request's own address byte. A write that changes the address is
    // therefore answered from the old one, while address() already returns the new one.
    return withCrc(request.first(6));
}

QByteArray exceptionAnswer(std::uint8_t address, std::uint8_t function, std::uint8_t code)
{
    QByteArray frame;
    frame.append(char(address)).append(char(function | 0x80)).append(char(code));
    return withCrc(frame);
}

bool isCommandRegister(std::uint16_t reg)
{
    using namespace CommandRegister;
    // Registers between currentCalibration and chargeMos are not commands and are refused as an
    // illegal address.
    return (reg >= reset && reg <= currentCalibration) || reg == chargeMos || reg == dischargeMos;
}

bool inBlock(std::uint16_t start, std::uint16_t count, std::uint16_t blockStart, std::uint16_t blockCount)
{
    // The sum is computed in int, so it cannot wrap. For example, start 0x1100+70 with count 8
    // reaches offset 78, which is past the 77 parameters, so the request is refused.
    return start >= blockStart && start + count <= blockStart + blockCount;
}

} // namespace

VirtualBms::VirtualBms(Clock &clock, std::uint32_t seed, std::uint16_t designCapacityDeciAh, QObject *parent)
    : QObject(parent), m_clock(clock), m_factoryParameters(defaultParameterRegisters(designCapacityDeciAh)),
      m_parameters(m_factoryParameters), m_battery(clock, seed, m_parameters)
{}

void VirtualBms::setFaults(QList<SimulationFault> faults)
{
    m_faults = std::move(faults);
}

QList<QByteArray> VirtualBms::receive(const QByteArray &bytes)
{
    QList<QByteArray> answers;
    for (const QByteArray &frame : m_framer.push(bytes)) {
        // The address is read again for each frame, so after an address change later frames in the
        // same bytes must use the new address.
        if (std::uint8_t(frame[0]) != address())
            continue;
        emit requestReceived(frame);
        answers.append(answer(frame));
    }
    return answers;
}

QByteArray VirtualBms::answer(const QByteArray &frame)
{
    const auto function = std::uint8_t(frame[1]);
    const std::uint16_t start = u16At(frame, 2);
    const std::uint16_t count = u16At(frame, 4);
    if (function == kReadHoldingRegisters) {
        // The limit of 125 registers keeps the byte count 2*count (at most 250) within one byte of
        // the answer.
        if (count == 0 || count > kMaxReadRegisters)
            return exceptionAnswer(address(), function, kIllegalDataValue);
        return answerRead(start, count);
    }
    if (function == kWriteMultipleRegisters) {
        // Byte 6 is the request's byte count; it must equal twice the register count, or the frame
        // is refused.
        if (count == 0 || count > kMaxWriteRegisters || std::uint8_t(frame[6]) != 2 * count)
            return exceptionAnswer(address(), function, kIllegalDataValue);
        return answerWrite(frame, start, count);
    }
    return exceptionAnswer(address(), function, kIllegalFunction);
}

QByteArray VirtualBms::answerRead(std::uint16_t start, std::uint16_t count) const
{
    QList<std::uint16_t> block;
    // A read must fall wholly inside one block; one spanning both blocks gets an illegal address
    // answer.
    if (inBlock(start, count, kStatusBlockStart, kStatusBlockRegisters))
        block = statusRegisters().mid(start - kStatusBlockStart, count);
    else if (inBlock(start, count, kParamBlockStart, kParamBlockRegisters))
        block = m_parameters.mid(start - kParamBlockStart, count);
    else
        return exceptionAnswer(address(), kReadHoldingRegisters, kIllegalDataAddress);

    QByteArray frame;
    frame.append(char(address())).append(char(kReadHoldingRegisters)).append(char(2 * count));
    for (std::uint16_t value : std::as_const(block))
        appendU16(frame, value);
    return withCrc(frame);
}

QByteArray VirtualBms::answerWrite(const QByteArray &frame, std::uint16_t start, std::uint16_t count)
{
    if (inBlock(start, count, kParamBlockStart, kParamBlockRegisters))
        return writeParameters(frame, start, count);
    if (count != 1 || !isCommandRegister(start))
        return exceptionAnswer(address(), kWriteMultipleRegisters, kIllegalDataAddress);
    // The value starts at byte 7, after the byte count.
    if (!runCommand(start, u16At(frame, 7)))
        return exceptionAnswer(address(), kWriteMultipleRegisters, kIllegalDataValue);
    return writeEcho(frame);
}

QByteArray VirtualBms::writeParameters(const QByteArray &frame, std::uint16_t start, std::uint16_t count)
{
    if (m_faults.contains(SimulationFault::WriteRefused))
        return exceptionAnswer(address(), kWriteMultipleRegisters, kSlaveDeviceFailure);
    // This snapshot is taken before any register changes; a revert restores it whole.
    const QList<std::uint16_t> previous = m_parameters;
    bool ignoreNextChange = m_faults.contains(SimulationFault::WriteIgnoresOne);
    for (int i = 0; i < count; ++i) {
        std::uint16_t &reg = m_parameters[start - kParamBlockStart + i];
        const std::uint16_t value = u16At(frame, 7 + 2 * i);
        // Only the first register whose value actually differs is skipped. Writing a value equal
        // to the current one does not use up the fault.
        if (ignoreNextChange && value != reg) {
            ignoreNextChange = false;
            continue;
        }
        reg = value;
    }
    if (m_faults.contains(SimulationFault::WriteReverts))
        revertLater(previous);
    return writeEcho(frame);
}

QFuture<void> VirtualBms::revertLater(QList<std::uint16_t> previous)
{
    co_await m_clock.delay(kRevertDelay);
    m_parameters = std::move(previous);
}

// Carries out a command; false when the value is not one the command takes.
bool VirtualBms::runCommand(std::uint16_t reg, std::uint16_t value)
{
    const bool isSwitch = reg == CommandRegister::chargeMos || reg == CommandRegister::dischargeMos;
    // The MOS switches take 0 or 1; every other command takes only 1. For example, chargeMos with
    // 2, or reset with 0, returns false.
    if (isSwitch ? value > 1 : value != 1)
        return false;
    switch (reg) {
    case CommandRegister::reset:
        m_battery.restart();
        break;
    case CommandRegister::shutdown:
        m_battery.shutDown();
        break;
    case CommandRegister::factoryReset:
        // Restoring the factory parameters also brings the factory address back.
        m_parameters = m_factoryParameters;
        break;
    case CommandRegister::currentCalibration:
        m_battery.calibrateCurrentZero();
        break;
    case CommandRegister::chargeMos:
        m_battery.setChargeMos(value == 1);
        break;
    case CommandRegister::dischargeMos:
        m_battery.setDischargeMos(value == 1);
        break;
    }
    return true;
}

void VirtualBms::setScenario(std::optional<SimulationScenario> scenario)
{
    m_scenario = scenario;
    // Setting a scenario, even the same one, restarts its course from the clock's time now.
    m_scenarioStartMs = m_clock.elapsedMs();
    // The pack's own warnings stay off while a scenario runs.
    m_battery.setOwnWarnings(!scenario);
}

QList<std::uint16_t> VirtualBms::statusRegisters() const
{
    QList<std::uint16_t> registers = m_battery.statusRegisters();
    if (m_scenario)
        applyScenarioCourse(*m_scenario, m_clock.elapsedMs() - m_scenarioStartMs, m_parameters, registers);
    return registers;
}

std::uint8_t VirtualBms::address() const
{
    // Only the low byte of the first parameter counts; kBmsSlaveAddress is used only when the
    // block is empty.
    return std::uint8_t(m_parameters.value(kModbusAddressRegister, kBmsSlaveAddress));
}

const QList<std::uint16_t> &VirtualBms::parameterRegisters() const
{
    return m_parameters;
}

bool VirtualBms::chargeMosOn() const
{
    return m_battery.chargeMosOn();
}

bool VirtualBms::dischargeMosOn() const
{
    return m_battery.dischargeMosOn();
}

void VirtualBms::setCurrentOffsetMa(int offsetMa)
{
    m_battery.setCurrentOffsetMa(offsetMa);
}
