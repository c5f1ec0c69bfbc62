/*
 * Lists parameter changes for QML, each with its name and its old and new values formatted with
 * units. reset swaps the changes and the two titles in one model reset, then emits changed.
 */
#include "parameter_changes_model.h"

#include "core/models/bms_parameters.h"

void ParameterChangesModel::reset(QList<ParameterChange> changes, QString fromTitle, QString toTitle)
{
    beginResetModel();
    m_changes = std::move(changes);
    m_fromTitle = std::move(fromTitle);
    m_toTitle = std::move(toTitle);
    endResetModel();
    // changed is emitted after endResetModel, once the new list and titles are in place.
    emit changed();
}

int ParameterChangesModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : count();
}

QVariant ParameterChangesModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_changes.size())
        return {};
    const ParameterChange &change = m_changes.at(index.row());
    switch (role) {
    case ParamIndexRole:
        return change.index;
    case NameRole:
        // The name is looked up from the parameter definition on every read rather than stored in
        // the change.
        return BmsParameters::definition(change.index).name();
    case FromTextRole:
        return parameterValueWithUnit(change.index, change.from);
    case ToTextRole:
        return parameterValueWithUnit(change.index, change.to);
    default:
        return {};
    }
}

QHash<int, QByteArray> ParameterChangesModel::roleNames() const
{
    return {{ParamIndexRole, "paramIndex"},
            {NameRole, "name"},
            {FromTextRole, "fromText"},
            {ToTextRole, "toText"}};
}
