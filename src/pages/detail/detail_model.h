#pragma once

#include "core/models/bms_detail.h"

#include <QAbstractListModel>
#include <optional>

class AppState;
class ScreenLanguage;
struct S;

// One titled card of the detail page with its label-value rows.
struct DetailSection
{
    QString title;
    QList<std::pair<QString, QString>> rows;
};

// The label-value rows of one card. A reading of the same shape tells only the rows whose texts moved.
class DetailRowsModel : public QAbstractListModel
{
    Q_OBJECT

public:
    enum Role { LabelRole = Qt::UserRole + 1, ValueRole };

    using QAbstractListModel::QAbstractListModel;

    void setRows(QList<std::pair<QString, QString>> rows);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

private:
    QList<std::pair<QString, QString>> m_rows;
};

// The detail page's four cards, built from the newest detail record in the screen's language.
class DetailModel : public QAbstractListModel
{
    Q_OBJECT
    Q_PROPERTY(bool hasRecord READ hasRecord NOTIFY hasRecordChanged)

public:
    enum Role { TitleRole = Qt::UserRole + 1, RowsRole };

    DetailModel(AppState &state, ScreenLanguage &language, QObject *parent = nullptr);

    static QList<DetailSection> sectionsFor(const BmsDetail &detail, const S &s);

    bool hasRecord() const { return m_hasRecord; }
    const QList<DetailSection> &sections() const { return m_sections; }

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

signals:
    void hasRecordChanged();

private:
    void refresh();

    AppState &m_state;
    ScreenLanguage &m_language;
    bool m_hasRecord = false;
    QList<DetailSection> m_sections;
    QList<DetailRowsModel *> m_rows; // children, one per card, kept while the cards stay
};
