/*
 * Defines the dashboard record of one status-block answer and the flags it carries. BmsParser, a
 * friend of BmsOverview, fills the private fields, including the list of SysStatusBit values.
 * Views read them through Q_GADGET properties. Code that needs one flag looks it up by its key
 * with statusFlag rather than by position.
 */
#pragma once

#include <QList>
#include <QMetaType>
#include <QString>

// One system-status flag of the status block: localized label, fixed key, bit set or not.
class SysStatusBit
{
    // A gadget, so a list of flags can be exposed as a property of BmsOverview.
    Q_GADGET
    Q_PROPERTY(QString label READ label CONSTANT)
    Q_PROPERTY(QString key READ key CONSTANT)
    Q_PROPERTY(bool active READ active CONSTANT)

public:
    SysStatusBit() = default;
    // Arguments are taken by value and moved in, so callers that pass temporaries avoid copying
    // the strings.
    SysStatusBit(QString label, QString key, bool active)
        : m_label(std::move(label)), m_key(std::move(key)), m_active(active)
    {}

    const QString &label() const { return m_label; }
    const QString &key() const { return m_key; }
    bool active() const { return m_active; }

    // Compares label, key and active together, so the same flag labelled in two languages counts
    // as different.
    bool operator==(const SysStatusBit &) const = default;

private:
    QString m_label;
    QString m_key;
    bool m_active = false;
};

// The dashboard's view of one status-block answer. Made only by BmsParser::parseOverview.
class BmsOverview
{
    // The properties are CONSTANT since no member changes after the parser fills it.
    Q_GADGET
    Q_PROPERTY(QString bmsSn READ bmsSn CONSTANT)
    Q_PROPERTY(QString packSn READ packSn CONSTANT)
    Q_PROPERTY(double totalVoltage READ totalVoltage CONSTANT)
    Q_PROPERTY(double totalCurrent READ totalCurrent CONSTANT)
    Q_PROPERTY(double soc READ soc CONSTANT)
    Q_PROPERTY(double soh READ soh CONSTANT)
    Q_PROPERTY(double capacity READ capacity CONSTANT)
    Q_PROPERTY(int cycleCount READ cycleCount CONSTANT)
    Q_PROPERTY(QString protLevel1 READ protLevel1 CONSTANT)
    Q_PROPERTY(QString protLevel2 READ protLevel2 CONSTANT)
    Q_PROPERTY(QList<SysStatusBit> sysStatus READ sysStatus CONSTANT)
    Q_PROPERTY(double maxCellVoltage READ maxCellVoltage CONSTANT)
    Q_PROPERTY(double minCellVoltage READ minCellVoltage CONSTANT)
    Q_PROPERTY(double maxVoltageDiff READ maxVoltageDiff CONSTANT)
    Q_PROPERTY(double mosTemp READ mosTemp CONSTANT)
    Q_PROPERTY(double maxCellTemp READ maxCellTemp CONSTANT)
    Q_PROPERTY(double minCellTemp READ minCellTemp CONSTANT)

public:
    const QString &bmsSn() const { return m_bmsSn; }
    const QString &packSn() const { return m_packSn; }
    double totalVoltage() const { return m_totalVoltage; }
    double totalCurrent() const { return m_totalCurrent; }
    double soc() const { return m_soc; }
    double soh() const { return m_soh; }
    double capacity() const { return m_capacity; }
    int cycleCount() const { return m_cycleCount; }
    const QString &protLevel1() const { return m_protLevel1; }
    const QString &protLevel2() const { return m_protLevel2; }
    const QList<SysStatusBit> &sysStatus() const { return m_sysStatus; }
    double maxCellVoltage() const { return m_maxCellVoltage; }
    double minCellVoltage() const { return m_minCellVoltage; }
    double maxVoltageDiff() const { return m_maxVoltageDiff; }
    double mosTemp() const { return m_mosTemp; }
    double maxCellTemp() const { return m_maxCellTemp; }
    double minCellTemp() const { return m_minCellTemp; }

    // The flag with that key, or nullptr when the record has none (status register missing).
    const SysStatusBit *statusFlag(QStringView key) const;

private:
    friend class BmsParser;
    // Private: only BmsParser builds overviews. A default one has no flags, so statusFlag returns
    // nullptr for every key.
    BmsOverview() = default;

    QString m_bmsSn;
    QString m_packSn;
    double m_totalVoltage = 0;
    double m_totalCurrent = 0;
    double m_soc = 0;
    double m_soh = 0;
    double m_capacity = 0;
    int m_cycleCount = 0;
    QString m_protLevel1;
    QString m_protLevel2;
    // Flags in the order the parser appends them. statusFlag hands out pointers into this list,
    // which stay valid only while this overview lives unchanged.
    QList<SysStatusBit> m_sysStatus;
    double m_maxCellVoltage = 0;
    double m_minCellVoltage = 0;
    double m_maxVoltageDiff = 0;
    double m_mosTemp = 0;
    double m_maxCellTemp = 0;
    double m_minCellTemp = 0;
};
