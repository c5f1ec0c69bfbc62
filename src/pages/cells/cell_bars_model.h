#pragma once

#include <QAbstractListModel>
#include <QList>
#include <QString>

class AppState;
class ScreenLanguage;

// Live cell voltages as one bar per cell: the lowest and the highest cell marked, the spread between
// them, every bar's height on a scale from a little below the lowest cell to just above the highest, so
// that millivolt differences show.
struct CellBars
{
    // Scale edges: 20 mV below the lowest cell rounded down to 10 mV, the highest cell rounded up to
    // 10 mV (one more step when that is the cell itself).
    static constexpr double kBelowLowest = 0.020;
    static constexpr double kStep = 0.010;

    QList<double> volts;
    int lowest = -1;  // index; -1 when there are no cells or they all agree
    int highest = -1; // likewise
    double scaleLow = 0;
    double scaleHigh = 0;

    static CellBars of(const QList<double> &volts);
    double spread() const;
    // 0..1: how much of the bar is filled for cell `index`.
    double fraction(int index) const;
};

class CellBarsModel : public QAbstractListModel
{
    Q_OBJECT
    Q_PROPERTY(int count READ count NOTIFY shapeChanged)
    Q_PROPERTY(QString spreadText READ spreadText NOTIFY textsChanged)
    Q_PROPERTY(QString lowestText READ lowestText NOTIFY textsChanged)
    Q_PROPERTY(QString highestText READ highestText NOTIFY textsChanged)
    Q_PROPERTY(QString scaleLowText READ scaleLowText NOTIFY textsChanged)
    Q_PROPERTY(QString scaleHighText READ scaleHighText NOTIFY textsChanged)

public:
    enum Role { NumberRole = Qt::UserRole + 1, VoltsTextRole, FractionRole, LowestRole, HighestRole };

    CellBarsModel(AppState &state, ScreenLanguage &language, QObject *parent = nullptr);

    const CellBars &bars() const { return m_bars; }
    int count() const { return int(m_bars.volts.size()); }
    QString spreadText() const;
    QString lowestText() const;
    QString highestText() const;
    QString scaleLowText() const;
    QString scaleHighText() const;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

signals:
    void shapeChanged();
    void textsChanged();

private:
    void refresh();
    QString cellText(int index) const;

    AppState &m_state;
    ScreenLanguage &m_language;
    CellBars m_bars;
};
