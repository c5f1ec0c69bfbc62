#pragma once

#include "core/models/bms_parameters.h"

#include <QAbstractListModel>
#include <QList>
#include <QSet>
#include <cstdint>
#include <optional>

// The settings page's edits against the block the board last reported.
struct EditBuffer
{
    std::optional<QList<std::uint16_t>> values; // what the user edits; none until a block arrives
    std::optional<QList<std::uint16_t>> held;   // what the board last reported
    // Edited parameters whose value on the board changed under the edit (a later read brought another).
    QSet<int> changedUnderneath;

    bool isEdited(int index) const;
    int editedCount() const;
};

// What one parameter row shows of the edit buffer.
struct ParamRow
{
    int paramIndex = 0;
    QString name;
    bool isSwitch = false;
    bool on = false;
    QString valueText;
    QString unit;
    bool edited = false;
    bool heldChanged = false;
    QString heldText; // the board's value with its unit, while it differs from the edit

    static ParamRow of(const ParamDef &def, std::uint16_t value);
    static ParamRow of(const ParamDef &def, const EditBuffer &buffer);
};

// The rows of one category card.
class ParamRowsModel : public QAbstractListModel
{
    Q_OBJECT

public:
    enum Role {
        ParamIndexRole = Qt::UserRole + 1,
        NameRole,
        IsSwitchRole,
        OnRole,
        ValueTextRole,
        UnitRole,
        EditedRole,
        HeldChangedRole,
        HeldTextRole,
    };

    ParamRowsModel(QList<ParamDef> params, const EditBuffer &buffer, QObject *parent = nullptr);

    // The edit buffer changed: every row reads its value again.
    void valuesChanged();

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

private:
    QList<ParamDef> m_params;
    const EditBuffer &m_buffer;
};

// The parameter categories as cards, each with its rows; empty while there is no edit buffer.
class ParamCategoriesModel : public QAbstractListModel
{
    Q_OBJECT

public:
    enum Role { NameRole = Qt::UserRole + 1, RowsRole };

    explicit ParamCategoriesModel(const EditBuffer &buffer, QObject *parent = nullptr)
        : QAbstractListModel(parent), m_buffer(buffer)
    {}

    // Categories and names anew (a new buffer, or another language).
    void rebuild();
    void valuesChanged();

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

private:
    const EditBuffer &m_buffer;
    QList<ParamCategory> m_categories;
    QList<ParamRowsModel *> m_rows; // children; old ones go later, after the cards that show them
};
