#pragma once

#include "core/models/bms_parameters.h"

#include <QAbstractListModel>
#include <QList>
#include <cstdint>
#include <optional>

// What one parameter row shows of the edit buffer.
struct ParamRow
{
    int paramIndex = 0;
    QString name;
    bool isSwitch = false;
    bool on = false;
    QString valueText;
    QString unit;

    static ParamRow of(const ParamDef &def, std::uint16_t value);
};

// The rows of one category card.
class ParamRowsModel : public QAbstractListModel
{
    Q_OBJECT

public:
    enum Role { ParamIndexRole = Qt::UserRole + 1, NameRole, IsSwitchRole, OnRole, ValueTextRole, UnitRole };

    ParamRowsModel(QList<ParamDef> params, const std::optional<QList<std::uint16_t>> &values,
                   QObject *parent = nullptr);

    // The edit buffer changed: every row reads its value again.
    void valuesChanged();

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

private:
    QList<ParamDef> m_params;
    const std::optional<QList<std::uint16_t>> &m_values;
};

// The parameter categories as cards, each with its rows; empty while there is no edit buffer.
class ParamCategoriesModel : public QAbstractListModel
{
    Q_OBJECT

public:
    enum Role { NameRole = Qt::UserRole + 1, RowsRole };

    explicit ParamCategoriesModel(const std::optional<QList<std::uint16_t>> &values,
                                  QObject *parent = nullptr)
        : QAbstractListModel(parent), m_values(values)
    {}

    // Categories and names anew (a new buffer, or another language).
    void rebuild();
    void valuesChanged();

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

private:
    const std::optional<QList<std::uint16_t>> &m_values;
    QList<ParamCategory> m_categories;
    QList<ParamRowsModel *> m_rows; // children; old ones go later, after the cards that show them
};
