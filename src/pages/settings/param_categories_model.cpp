#include "param_categories_model.h"

ParamRow ParamRow::of(const ParamDef &def, std::uint16_t value)
{
    return {def.index(), def.name(), def.isSwitch(), value != 0, def.format(value), def.unit()};
}

ParamRowsModel::ParamRowsModel(QList<ParamDef> params, const std::optional<QList<std::uint16_t>> &values,
                               QObject *parent)
    : QAbstractListModel(parent), m_params(std::move(params)), m_values(values)
{}

void ParamRowsModel::valuesChanged()
{
    if (!m_params.isEmpty())
        emit dataChanged(index(0), index(int(m_params.size()) - 1), {OnRole, ValueTextRole});
}

int ParamRowsModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_params.size());
}

QVariant ParamRowsModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_params.size() || !m_values)
        return {};
    const ParamDef &def = m_params.at(index.row());
    if (def.index() >= m_values->size())
        return {};
    const ParamRow row = ParamRow::of(def, m_values->at(def.index()));
    switch (role) {
    case ParamIndexRole:
        return row.paramIndex;
    case NameRole:
        return row.name;
    case IsSwitchRole:
        return row.isSwitch;
    case OnRole:
        return row.on;
    case ValueTextRole:
        return row.valueText;
    case UnitRole:
        return row.unit;
    default:
        return {};
    }
}

QHash<int, QByteArray> ParamRowsModel::roleNames() const
{
    return {{ParamIndexRole, "paramIndex"}, {NameRole, "name"}, {IsSwitchRole, "isSwitch"}, {OnRole, "on"},
            {ValueTextRole, "valueText"},   {UnitRole, "unit"}};
}

void ParamCategoriesModel::rebuild()
{
    beginResetModel();
    m_categories = m_values ? BmsParameters::categories() : QList<ParamCategory>{};
    for (ParamRowsModel *rows : std::as_const(m_rows))
        rows->deleteLater();
    m_rows.clear();
    for (const ParamCategory &category : std::as_const(m_categories))
        m_rows.append(new ParamRowsModel(category.params, m_values, this));
    endResetModel();
}

void ParamCategoriesModel::valuesChanged()
{
    for (ParamRowsModel *rows : std::as_const(m_rows))
        rows->valuesChanged();
}

int ParamCategoriesModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_categories.size());
}

QVariant ParamCategoriesModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_categories.size())
        return {};
    if (role == NameRole)
        return m_categories.at(index.row()).name;
    if (role == RowsRole)
        return QVariant::fromValue(static_cast<QObject *>(m_rows.at(index.row())));
    return {};
}

QHash<int, QByteArray> ParamCategoriesModel::roleNames() const
{
    return {{NameRole, "name"}, {RowsRole, "rows"}};
}
