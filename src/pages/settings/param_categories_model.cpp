/*
 * Turns the settings page's edit buffer into nested list models: a list of category cards, each
 * holding a ParamRowsModel of its parameters. Every model keeps a reference to one EditBuffer held
 * elsewhere and builds each row from it on demand through ParamRow::of. As a result, valuesChanged
 * only has to signal that the value roles changed. rebuild recreates the categories and their row
 * models when the buffer appears or the names change.
 */
#include "param_categories_model.h"

#include "core/models/parameter_changes.h"

bool EditBuffer::isEdited(int index) const
{
    // A missing list, or an index past either list, counts as not edited.
    return values && held && index >= 0 && index < values->size() && index < held->size() &&
           values->at(index) != held->at(index);
}

int EditBuffer::editedCount() const
{
    if (!values || !held)
        return 0;
    // The count comes from parameterChanges between held and values, not from isEdited over each
    // index.
    return int(parameterChanges(*held, *values).size());
}

ParamRow ParamRow::of(const ParamDef &def, std::uint16_t value)
{
    // on is simply value != 0. edited, heldChanged and heldText start empty, and only the buffer
    // overload fills them.
    return {def.index(), def.name(), def.isSwitch(), value != 0, def.format(value),
            def.unit(),  false,      false,          {}};
}

ParamRow ParamRow::of(const ParamDef &def, const EditBuffer &buffer)
{
    // values is read without a check here; data() ensures values exists and the index is within it
    // before calling.
    ParamRow row = of(def, buffer.values->at(def.index()));
    row.edited = buffer.isEdited(def.index());
    // A changed-underneath mark shows only while the parameter is still edited.
    row.heldChanged = row.edited && buffer.changedUnderneath.contains(def.index());
    if (row.edited)
        row.heldText = parameterValueWithUnit(def.index(), buffer.held->at(def.index()));
    return row;
}

ParamRowsModel::ParamRowsModel(QList<ParamDef> params, const EditBuffer &buffer, QObject *parent)
    : QAbstractListModel(parent), m_params(std::move(params)), m_buffer(buffer)
{}

void ParamRowsModel::valuesChanged()
{
    // Only the value roles are named, because name, unit and switch kind do not change with the
    // buffer. An empty card emits nothing, since index(-1) would be invalid.
    if (!m_params.isEmpty())
        emit dataChanged(index(0), index(int(m_params.size()) - 1),
                         {OnRole, ValueTextRole, EditedRole, HeldChangedRole, HeldTextRole});
}

int ParamRowsModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_params.size());
}

QVariant ParamRowsModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_params.size() || !m_buffer.values)
        return {};
    const ParamDef &def = m_params.at(index.row());
    if (def.index() >= m_buffer.values->size())
        return {};
    const ParamRow row = ParamRow::of(def, m_buffer);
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
    case EditedRole:
        return row.edited;
    case HeldChangedRole:
        return row.heldChanged;
    case HeldTextRole:
        return row.heldText;
    default:
        return {};
    }
}

QHash<int, QByteArray> ParamRowsModel::roleNames() const
{
    return {{ParamIndexRole, "paramIndex"}, {NameRole, "name"},
            {IsSwitchRole, "isSwitch"},     {OnRole, "on"},
            {ValueTextRole, "valueText"},   {UnitRole, "unit"},
            {EditedRole, "edited"},         {HeldChangedRole, "heldChanged"},
            {HeldTextRole, "heldText"}};
}

void ParamCategoriesModel::rebuild()
{
    beginResetModel();
    // Without a buffer, the category list is empty and no cards show.
    m_categories = m_buffer.values ? BmsParameters::categories() : QList<ParamCategory>{};
    for (ParamRowsModel *rows : std::as_const(m_rows))
        rows->deleteLater();
    m_rows.clear();
    for (const ParamCategory &category : std::as_const(m_categories))
        m_rows.append(new ParamRowsModel(category.params, m_buffer, this));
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
