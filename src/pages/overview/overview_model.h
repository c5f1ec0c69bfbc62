#pragma once

#include "core/models/bms_overview.h"

#include <QAbstractListModel>
#include <QObject>
#include <QStringList>

class AppState;
class ScreenLanguage;

// The system-status flags laid out in a grid: as many columns as the width allows (2..5), the last row
// padded with empty cells so that every cell keeps the same width.
class StatusGridModel : public QAbstractListModel
{
    Q_OBJECT
    Q_PROPERTY(int columns READ columns NOTIFY columnsChanged)
    Q_PROPERTY(qreal width READ width WRITE setWidth NOTIFY columnsChanged)

public:
    enum Role { LabelRole = Qt::UserRole + 1, ActiveRole, FillerRole };

    using QAbstractListModel::QAbstractListModel;

    static int columnsFor(qreal width);

    int columns() const { return columnsFor(m_width); }
    qreal width() const { return m_width; }
    void setWidth(qreal width);
    void setFlags(const QList<SysStatusBit> &flags);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

signals:
    void columnsChanged();

private:
    int paddedCount(int columns) const;

    QList<SysStatusBit> m_flags;
    qreal m_width = 0;
};

// The dashboard's texts from the newest overview record, in the screen's language. A reading announces
// only the groups of figures whose texts it changed.
class OverviewModel : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool hasRecord READ hasRecord NOTIFY presenceChanged)
    Q_PROPERTY(double soc READ soc NOTIFY socChanged)
    Q_PROPERTY(QString totalVoltage READ totalVoltage NOTIFY packChanged)
    Q_PROPERTY(QString totalCurrent READ totalCurrent NOTIFY packChanged)
    Q_PROPERTY(QString maxCellVoltage READ maxCellVoltage NOTIFY cellsChanged)
    Q_PROPERTY(QString minCellVoltage READ minCellVoltage NOTIFY cellsChanged)
    Q_PROPERTY(QString maxVoltageDiff READ maxVoltageDiff NOTIFY cellsChanged)
    Q_PROPERTY(QString mosTemp READ mosTemp NOTIFY cellsChanged)
    Q_PROPERTY(QString maxCellTemp READ maxCellTemp NOTIFY cellsChanged)
    Q_PROPERTY(QString minCellTemp READ minCellTemp NOTIFY cellsChanged)
    Q_PROPERTY(QString soh READ soh NOTIFY healthChanged)
    Q_PROPERTY(QString capacity READ capacity NOTIFY healthChanged)
    Q_PROPERTY(QString cycles READ cycles NOTIFY healthChanged)
    Q_PROPERTY(QString protLevel1 READ protLevel1 NOTIFY protectionChanged)
    Q_PROPERTY(QString protLevel2 READ protLevel2 NOTIFY protectionChanged)
    Q_PROPERTY(bool protLevel1Healthy READ protLevel1Healthy NOTIFY protectionChanged)
    Q_PROPERTY(bool protLevel2Healthy READ protLevel2Healthy NOTIFY protectionChanged)
    Q_PROPERTY(StatusGridModel *statusGrid READ statusGrid CONSTANT)
    // The values are old (no link, or no answer for a while): dimmed, gauge still, with their time.
    Q_PROPERTY(bool valuesOld READ valuesOld NOTIFY ageChanged)
    Q_PROPERTY(QString lastReading READ lastReading NOTIFY ageChanged)

public:
    OverviewModel(AppState &state, ScreenLanguage &language, QObject *parent = nullptr);

    // A protection text counts as healthy when it is the "none" text of the current strings record,
    // which is what the decoder wrote it from.
    static bool isHealthy(const QString &protectionText);

    bool hasRecord() const { return m_record.has_value(); }
    double soc() const { return m_record ? m_record->soc() : 0; }
    QString totalVoltage() const;
    QString totalCurrent() const;
    QString maxCellVoltage() const;
    QString minCellVoltage() const;
    QString maxVoltageDiff() const;
    QString mosTemp() const;
    QString maxCellTemp() const;
    QString minCellTemp() const;
    QString soh() const;
    QString capacity() const;
    QString cycles() const;
    QString protLevel1() const { return m_record ? m_record->protLevel1() : QString(); }
    QString protLevel2() const { return m_record ? m_record->protLevel2() : QString(); }
    bool protLevel1Healthy() const { return isHealthy(protLevel1()); }
    bool protLevel2Healthy() const { return isHealthy(protLevel2()); }
    StatusGridModel *statusGrid() { return &m_grid; }
    bool valuesOld() const;
    // "Last reading hh:mm:ss" while the values are old, else empty.
    QString lastReading() const;

signals:
    void ageChanged();
    void presenceChanged();
    void socChanged();
    void packChanged();
    void cellsChanged();
    void healthChanged();
    void protectionChanged();

private:
    // The texts of each group, to tell which ones a reading changed.
    struct Texts
    {
        bool hasRecord = false;
        double soc = 0;
        QStringList pack, cells, health, protection;
    };
    Texts texts() const;
    void refresh();

    AppState &m_state;
    ScreenLanguage &m_language;
    std::optional<BmsOverview> m_record;
    Texts m_shown;
    StatusGridModel m_grid;
};
