#pragma once

#include <QList>
#include <QString>
#include <cstdint>

class Clock;

// The live values of a 16-cell LiFePO4 pack, as the status block (92 registers at 0x1000) reports them.
//
// The load swings between charge and discharge; state of charge, counters and accumulated charge
// integrate the current in one-second steps on the clock's grid, so the values depend only on the seed,
// the clock time and when the MOS switches were operated, not on how often they are read.
class BatteryModel
{
public:
    // `parameters` is the parameter block the pack runs with (design capacity, SOC alarm); it must
    // outlive the model.
    BatteryModel(const Clock &clock, std::uint32_t seed, const QList<std::uint16_t> &parameters);

    QList<std::uint16_t> statusRegisters() const;

    bool chargeMosOn() const { return m_chargeMos; }
    bool dischargeMosOn() const { return m_dischargeMos; }
    void setChargeMos(bool on);
    void setDischargeMos(bool on);
    // Shutdown opens both MOS switches; a restart closes them again, as after power-up.
    void shutDown();
    void restart();

    // Error of the current sensor, added to the reported current until calibrated away.
    void setCurrentOffsetMa(int offsetMa) { m_currentOffsetMa = offsetMa; }
    int currentOffsetMa() const { return m_currentOffsetMa; }
    void calibrateCurrentZero() { m_currentOffsetMa = 0; }

    // Whether the pack raises its occasional level-1 warnings (on by default).
    void setOwnWarnings(bool on) { m_ownWarnings = on; }

private:
    static constexpr int kCells = 16;
    static constexpr int kStepMs = 1000;

    void catchUp() const;
    double loadCurrentMa(qint64 stepMs) const;
    double currentMa(qint64 stepMs) const;
    double designCapacityMas() const;
    double fullCapacityMas() const;
    int cycleCount() const;
    std::uint16_t stateOfHealth() const;
    QList<double> cellVoltages(double socPercent, double currentA, qint64 nowMs) const;
    QList<std::int16_t> temperatures(double currentA, qint64 nowMs) const;
    std::uint16_t protectionLevel1(qint64 nowMs) const;
    std::uint16_t statusFlags(double currentMa, double socPercent) const;

    const Clock &m_clock;
    const std::uint32_t m_seed;
    const QList<std::uint16_t> &m_parameters;
    QString m_bmsSerial;
    QString m_packSerial;
    int m_initialCycles;
    int m_initialChargeCount;
    double m_initialChargedDeciAh;
    double m_initialDischargedDeciAh;
    bool m_chargeMos = true;
    bool m_dischargeMos = true;
    int m_currentOffsetMa = 0;
    bool m_ownWarnings = true;

    // Integration state, brought up to the latest whole step when read.
    mutable qint64 m_integratedMs;
    mutable double m_storedMas;
    mutable double m_chargedMas = 0;
    mutable double m_dischargedMas = 0;
    mutable int m_chargeSessions = 0;
    mutable bool m_inChargeSession = false;
};
