/*
 * Holds the values the detail page shows from one status-block answer as a read-only record.
 * BmsParser, its only friend, fills the private fields. The Q_GADGET properties let the
 * meta-object system read them through the getters.
 */
#pragma once

#include <QList>
#include <QMetaType>
#include <QString>

// The detail page's view of one status-block answer. Made only by BmsParser::parseDetail.
class BmsDetail
{
    // Q_GADGET gives this value type meta-object properties without QObject. Each property is
    // CONSTANT because there are no setters and the record does not change once built.
    Q_GADGET
    Q_PROPERTY(double totalVoltage READ totalVoltage CONSTANT)
    Q_PROPERTY(double totalCurrent READ totalCurrent CONSTANT)
    Q_PROPERTY(double soc READ soc CONSTANT)
    Q_PROPERTY(double soh READ soh CONSTANT)
    Q_PROPERTY(double capacity READ capacity CONSTANT)
    Q_PROPERTY(double totalCharged READ totalCharged CONSTANT)
    Q_PROPERTY(double totalDischarged READ totalDischarged CONSTANT)
    Q_PROPERTY(int cycleCount READ cycleCount CONSTANT)
    Q_PROPERTY(int chargeCount READ chargeCount CONSTANT)
    Q_PROPERTY(QString protLevel1 READ protLevel1 CONSTANT)
    Q_PROPERTY(QString protLevel2 READ protLevel2 CONSTANT)
    Q_PROPERTY(QString protLevel3 READ protLevel3 CONSTANT)
    Q_PROPERTY(QString sysStatusText READ sysStatusText CONSTANT)
    Q_PROPERTY(int tempCount READ tempCount CONSTANT)
    Q_PROPERTY(int cellCount READ cellCount CONSTANT)
    Q_PROPERTY(QList<double> temperatures READ temperatures CONSTANT)
    Q_PROPERTY(QList<double> cellVoltages READ cellVoltages CONSTANT)

public:
    double totalVoltage() const { return m_totalVoltage; }
    double totalCurrent() const { return m_totalCurrent; }
    double soc() const { return m_soc; }
    double soh() const { return m_soh; }
    double capacity() const { return m_capacity; }
    double totalCharged() const { return m_totalCharged; }
    double totalDischarged() const { return m_totalDischarged; }
    int cycleCount() const { return m_cycleCount; }
    int chargeCount() const { return m_chargeCount; }
    const QString &protLevel1() const { return m_protLevel1; }
    const QString &protLevel2() const { return m_protLevel2; }
    const QString &protLevel3() const { return m_protLevel3; }
    const QString &sysStatusText() const { return m_sysStatusText; }
    int tempCount() const { return m_tempCount; }
    int cellCount() const { return m_cellCount; }
    const QList<double> &temperatures() const { return m_temperatures; }
    const QList<double> &cellVoltages() const { return m_cellVoltages; }

private:
    friend class BmsParser;
    // Private, so a record can only come from BmsParser; a default-built one reads as zeros, empty
    // strings and empty lists.
    BmsDetail() = default;

    // Fields start at zero, so any value the parser does not set reads as 0 rather than an
    // indeterminate number.
    double m_totalVoltage = 0;
    double m_totalCurrent = 0;
    double m_soc = 0;
    double m_soh = 0;
    double m_capacity = 0;
    double m_totalCharged = 0;
    double m_totalDischarged = 0;
    int m_cycleCount = 0;
    int m_chargeCount = 0;
    QString m_protLevel1;
    QString m_protLevel2;
    QString m_protLevel3;
    QString m_sysStatusText;
    int m_tempCount = 0;
    int m_cellCount = 0;
    // Kept apart from the counts above; nothing in this class ties the list lengths to tempCount
    // or cellCount.
    QList<double> m_temperatures;
    QList<double> m_cellVoltages;
};
