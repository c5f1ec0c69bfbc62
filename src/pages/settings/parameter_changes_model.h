#pragma once

#include "core/models/parameter_changes.h"

#include <QAbstractListModel>
#include <QList>

// Parameters with two values each, as the review and the write report list them: name, the value before
// (`fromText`) and the value after (`toText`), both with units. The column titles come with the list.
class ParameterChangesModel : public QAbstractListModel
{
    Q_OBJECT
    Q_PROPERTY(int count READ count NOTIFY changed)
    Q_PROPERTY(QString fromTitle READ fromTitle NOTIFY changed)
    Q_PROPERTY(QString toTitle READ toTitle NOTIFY changed)

public:
    enum Role { ParamIndexRole = Qt::UserRole + 1, NameRole, FromTextRole, ToTextRole };

    using QAbstractListModel::QAbstractListModel;

    void reset(QList<ParameterChange> changes, QString fromTitle, QString toTitle);
    const QList<ParameterChange> &changes() const { return m_changes; }

    int count() const { return int(m_changes.size()); }
    const QString &fromTitle() const { return m_fromTitle; }
    const QString &toTitle() const { return m_toTitle; }

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

signals:
    void changed();

private:
    QList<ParameterChange> m_changes;
    QString m_fromTitle;
    QString m_toTitle;
};
