#pragma once

#include "core/models/bms_overview.h"

#include <QAbstractListModel>
#include <QObject>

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

// The dashboard's texts from the newest overview record, in the screen's language.
class OverviewModel : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool hasRecord READ hasRecord NOTIFY changed)
    Q_PROPERTY(double soc READ soc NOTIFY changed)
    Q_PROPERTY(QString totalVoltage READ totalVoltage NOTIFY changed)
    Q_PROPERTY(QString totalCurrent READ totalCurrent NOTIFY changed)
    Q_PROPERTY(QString maxCellVoltage READ maxCellVoltage NOTIFY changed)
    Q_PROPERTY(QString minCellVoltage READ minCellVoltage NOTIFY changed)
    Q_PROPERTY(QString maxVoltageDiff READ maxVoltageDiff NOTIFY changed)
    Q_PROPERTY(QString mosTemp READ mosTemp NOTIFY changed)
    Q_PROPERTY(QString maxCellTemp READ maxCellTemp NOTIFY changed)
    Q_PROPERTY(QString minCellTemp READ minCellTemp NOTIFY changed)
    Q_PROPERTY(QString soh READ soh NOTIFY changed)
    Q_PROPERTY(QString capacity READ capacity NOTIFY changed)
    Q_PROPERTY(QString cycles READ cycles NOTIFY changed)
    Q_PROPERTY(QString protLevel1 READ protLevel1 NOTIFY changed)
    Q_PROPERTY(QString protLevel2 READ protLevel2 NOTIFY changed)
    Q_PROPERTY(bool protLevel1Healthy READ protLevel1Healthy NOTIFY changed)
    Q_PROPERTY(bool protLevel2Healthy READ protLevel2Healthy NOTIFY changed)
    Q_PROPERTY(StatusGridModel *statusGrid READ statusGrid CONSTANT)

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

signals:
    void changed();

private:
    void refresh();

    AppState &m_state;
    ScreenLanguage &m_language;
    std::optional<BmsOverview> m_record;
    StatusGridModel m_grid;
};
