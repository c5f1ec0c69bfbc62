#pragma once

#include "sim/battery_model.h"
#include "sim/default_parameters.h"
#include "sim/request_framer.h"
#include "sim/simulation_faults.h"
#include "sim/simulation_scenario.h"

#include <QByteArray>
#include <QFuture>
#include <QList>
#include <QObject>
#include <cstdint>

class Clock;

// A BMS behind a serial bridge, at the byte level: a Modbus RTU slave with the status block at
// 0x1000 (92 registers), the parameter block at 0x1100 (77 registers) and the command registers
// 0x1800..0x1807. Its live values change slowly with the clock's time.
//
// receive() takes the bytes the bridge delivers, in pieces of any size (the app writes frames in
// chunks), joins them into request frames and gives the answer frames completed by these bytes,
// in order. A request with a bad CRC or another address gets no answer; an unknown function or
// register range gets a Modbus exception answer. Writes are stored; a later read shows them.
//
// Its address is the first parameter, 0xFE from the factory. As a real board does, it answers a write
// that changes it from the old address, and from then on only at the new one (a factory reset, sent
// there, brings 0xFE back).
//
// Commands (single-register writes of 1): 0x1800 restarts (both MOS on), 0x1801 shuts down (both MOS
// off), 0x1802 restores the factory parameters, 0x1803 zeroes the current sensor. 0x1806 and 0x1807
// switch the charge and discharge MOS with 1 (on) or 0 (off).
//
// The write faults of setFaults() act on parameter-block writes only, never on the command registers.
class VirtualBms : public QObject
{
    Q_OBJECT

public:
    // `designCapacityDeciAh` is the pack's design capacity in its factory parameters, in 0.1 Ah.
    explicit VirtualBms(Clock &clock, std::uint32_t seed = 1,
                        std::uint16_t designCapacityDeciAh = kDefaultDesignCapacityDeciAh,
                        QObject *parent = nullptr);

    QList<QByteArray> receive(const QByteArray &bytes);

    // The status block as it would be answered now (92 registers).
    QList<std::uint16_t> statusRegisters() const;
    const QList<std::uint16_t> &parameterRegisters() const;
    // The slave address it answers at now.
    std::uint8_t address() const;
    bool chargeMosOn() const;
    bool dischargeMosOn() const;

    // Error of the current sensor in mA (0 at start), shown in the current until a 0x1803 calibration.
    void setCurrentOffsetMa(int offsetMa);
    // Misbehaviours on parameter writes (WriteRefused, WriteIgnoresOne, WriteReverts); others are ignored.
    void setFaults(QList<SimulationFault> faults);
    // Plays the scenario's course on the live values from now on (its start); none: the pack's own.
    void setScenario(std::optional<SimulationScenario> scenario);

signals:
    // One complete request frame addressed to this BMS was taken (handy for tests that count what
    // reached the BMS).
    void requestReceived(const QByteArray &frame);

private:
    QByteArray answer(const QByteArray &frame);
    QByteArray answerRead(std::uint16_t start, std::uint16_t count) const;
    QByteArray answerWrite(const QByteArray &frame, std::uint16_t start, std::uint16_t count);
    QByteArray writeParameters(const QByteArray &frame, std::uint16_t start, std::uint16_t count);
    bool runCommand(std::uint16_t reg, std::uint16_t value);
    QFuture<void> revertLater(QList<std::uint16_t> previous);

    Clock &m_clock;
    QList<SimulationFault> m_faults;
    std::optional<SimulationScenario> m_scenario;
    qint64 m_scenarioStartMs = 0;
    const QList<std::uint16_t> m_factoryParameters;
    QList<std::uint16_t> m_parameters;
    BatteryModel m_battery;
    RequestFramer m_framer;
};
