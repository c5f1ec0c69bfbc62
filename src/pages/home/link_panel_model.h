#pragma once

#include <QAbstractListModel>
#include <QList>
#include <QObject>
#include <QString>

class AppState;
class ClockTimer;
class ScreenLanguage;
struct LinkFigures;
struct S;

// One line of the link panel.
struct LinkPanelRow
{
    QString key; // stable name, for tests and the panel's object names
    QString label;
    QString value;

    bool operator==(const LinkPanelRow &) const = default;
};

// The panel's lines as a list for QML. The lines stay while their texts change, so the panel's rows are
// updated in place every second rather than made anew.
class LinkRowsModel : public QAbstractListModel
{
    Q_OBJECT

public:
    enum Role { KeyRole = Qt::UserRole + 1, LabelRole, ValueRole };

    using QAbstractListModel::QAbstractListModel;

    void setRows(const QList<LinkPanelRow> &rows);
    const QList<LinkPanelRow> &rows() const { return m_rows; }

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

private:
    QList<LinkPanelRow> m_rows;
};

// The link panel opened from the device bar: the link's figures as labelled texts in the screen's
// language, refreshed every second (and on a language switch) while the panel is open.
class LinkPanelModel : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool isOpen READ isOpen NOTIFY changed)
    Q_PROPERTY(LinkRowsModel *rows READ rowsModel CONSTANT)

public:
    LinkPanelModel(AppState &state, ScreenLanguage &language, QObject *parent = nullptr);

    // "12 s", "3 min 5 s", "2 h 10 min" (whole units, rounded down).
    static QString durationText(qint64 ms, const S &texts);
    static QList<LinkPanelRow> rowsFor(const LinkFigures &figures, const S &texts);

    bool isOpen() const { return m_open; }
    // The figures now; rowsModel() holds them as of the latest refresh.
    QList<LinkPanelRow> rows() const;
    LinkRowsModel *rowsModel() { return &m_rowsModel; }

    // The bar asks for the panel; the shell shows it and tells open() and close().
    Q_INVOKABLE void request();
    Q_INVOKABLE void open();
    Q_INVOKABLE void close();

signals:
    void changed();
    void openRequested();

private:
    void refresh();

    AppState &m_state;
    ScreenLanguage &m_language;
    ClockTimer *m_refresh;
    LinkRowsModel m_rowsModel;
    bool m_open = false;
};
