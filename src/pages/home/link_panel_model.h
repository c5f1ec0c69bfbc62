#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QVariantList>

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

// The link panel opened from the device bar: the link's figures as labelled texts in the screen's
// language, refreshed every second while the panel is open.
class LinkPanelModel : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool isOpen READ isOpen NOTIFY changed)
    Q_PROPERTY(QVariantList rows READ rowsForQml NOTIFY changed)

public:
    LinkPanelModel(AppState &state, ScreenLanguage &language, QObject *parent = nullptr);

    // "12 s", "3 min 5 s", "2 h 10 min" (whole units, rounded down).
    static QString durationText(qint64 ms, const S &texts);
    static QList<LinkPanelRow> rowsFor(const LinkFigures &figures, const S &texts);

    bool isOpen() const { return m_open; }
    QList<LinkPanelRow> rows() const;

    // The bar asks for the panel; the shell shows it and tells open() and close().
    Q_INVOKABLE void request();
    Q_INVOKABLE void open();
    Q_INVOKABLE void close();

signals:
    void changed();
    void openRequested();

private:
    QVariantList rowsForQml() const;

    AppState &m_state;
    ScreenLanguage &m_language;
    ClockTimer *m_refresh;
    bool m_open = false;
};
