#pragma once

#include "core/history/history_span.h"
#include "core/history/history_types.h"
#include "widgets/chart_data.h"

#include <QObject>
#include <QStringList>
#include <QUrl>

class AppState;
class Clock;
class ClockTimer;
class HistoryStore;
class ScreenLanguage;

// The History page: the chosen board and span, the kept rows of the tier that gives at most a few
// thousand points per line, and the charts made from them (pack voltage, current, state of charge,
// every cell, the cell spread, the temperatures), with the events marked on the time axis. While the
// page is in front it takes the newly committed rows every few seconds, asking the store only for what
// is newer than what it holds.
class HistoryModel : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QStringList spanLabels READ spanLabels NOTIFY textsChanged)
    Q_PROPERTY(int spanIndex READ spanIndex WRITE setSpanIndex NOTIFY spanChanged)
    Q_PROPERTY(QStringList boardLabels READ boardLabels NOTIFY boardsChanged)
    Q_PROPERTY(int boardIndex READ boardIndex WRITE setBoardIndex NOTIFY boardsChanged)
    Q_PROPERTY(bool hasRows READ hasRows NOTIFY rowsChanged)
    Q_PROPERTY(QString notice READ notice NOTIFY rowsChanged)
    Q_PROPERTY(QString cellsLegend READ cellsLegend NOTIFY rowsChanged)
    Q_PROPERTY(QStringList exportKinds READ exportKinds NOTIFY textsChanged)
    Q_PROPERTY(ChartData *packVoltageChart READ packVoltageChart CONSTANT)
    Q_PROPERTY(ChartData *currentChart READ currentChart CONSTANT)
    Q_PROPERTY(ChartData *socChart READ socChart CONSTANT)
    Q_PROPERTY(ChartData *cellsChart READ cellsChart CONSTANT)
    Q_PROPERTY(ChartData *spreadChart READ spreadChart CONSTANT)
    Q_PROPERTY(ChartData *temperatureChart READ temperatureChart CONSTANT)

public:
    static constexpr std::chrono::milliseconds kRefreshInterval{5000};

    HistoryModel(HistoryStore &store, AppState &state, ScreenLanguage &language, Clock &clock,
                 QObject *parent = nullptr);
    ~HistoryModel() override;

    // Lines of one chart point per row; a gap of more than this many row periods breaks a line.
    static constexpr int kGapPeriods = 3;

    QStringList spanLabels() const;
    int spanIndex() const { return int(m_span); }
    // The user's choice of span; until one is made, each board opens on the shortest span that holds
    // all of its readings.
    void setSpanIndex(int index);
    HistorySpan span() const { return m_span; }

    QStringList boardLabels() const;
    int boardIndex() const { return m_boardIndex; }
    void setBoardIndex(int index);
    QString board() const;

    HistoryTier tier() const { return m_tier; }
    qint64 fromMs() const { return m_fromMs; }
    qint64 toMs() const { return m_toMs; }
    const QList<HistoryRow> &rows() const { return m_rows; }
    const QList<HistoryEvent> &events() const { return m_events; }
    bool hasRows() const { return !m_rows.isEmpty(); }
    QString notice() const;
    // Which cells are picked out, as cell indices: lowest and highest mean over the shown span.
    int lowestCell() const { return m_lowestCell; }
    int highestCell() const { return m_highestCell; }
    QString cellsLegend() const;

    ChartData *packVoltageChart() { return &m_packVoltage; }
    ChartData *currentChart() { return &m_current; }
    ChartData *socChart() { return &m_soc; }
    ChartData *cellsChart() { return &m_cells; }
    ChartData *spreadChart() { return &m_spread; }
    ChartData *temperatureChart() { return &m_temperatures; }

    // The board list and the rows of the chosen span from the store, from scratch.
    Q_INVOKABLE void reload();
    // Only the rows committed since the last look (and the span's start moved on).
    void refresh();

    // What the row nearest to `timeMs` held, one text per line, the time first; events there follow.
    // `toleranceMs` is how far from the pointed time a row or an event still counts (what a few pixels
    // span on the chart); at least a few row periods.
    Q_INVOKABLE QStringList valuesAt(qreal timeMs, qreal toleranceMs = 0) const;
    // The events within `toleranceMs` of `timeMs`, one line each: when, and what happened.
    Q_INVOKABLE QString eventsAt(qreal timeMs, qreal toleranceMs) const;

    // What the export can hold, in the order exportCsv() takes as `kind`.
    enum class ExportKind { Raw, Minute };
    QStringList exportKinds() const;
    // Where the export prompt starts (the Documents folder, made if missing) and the name it proposes.
    Q_INVOKABLE QUrl exportFolder() const;
    Q_INVOKABLE QString suggestedCsvName() const;
    // Writes the shown board and span as CSV, raw readings or minute rows whatever the span shows, and
    // says through message() how many rows of which kind went where, or what went wrong.
    Q_INVOKABLE bool exportCsv(const QString &path, int kind = int(ExportKind::Minute));

signals:
    void textsChanged();
    void spanChanged();
    void boardsChanged();
    void rowsChanged();
    void message(const QString &text);

private:
    void pageChanged();
    // The linked board first, then the most recently recorded.
    void loadBoards();
    void chooseFirstSpan();
    void computeWindow();
    void rebuildCharts();
    qsizetype nearestRow(qint64 timeMs) const;
    QString eventText(const HistoryEvent &event) const;

    HistoryStore &m_store;
    AppState &m_state;
    ScreenLanguage &m_language;
    Clock &m_clock;
    ClockTimer *m_timer = nullptr;

    HistorySpan m_span = HistorySpan::Hour;
    bool m_spanChosen = false;
    QList<HistoryBoard> m_boards;
    int m_boardIndex = -1;
    QString m_chosenBoard; // picked by the user; otherwise the linked or newest board is shown
    HistoryTier m_tier = HistoryTier::Minute;
    qint64 m_fromMs = 0;
    qint64 m_toMs = 0;
    QList<HistoryRow> m_rows;
    QList<HistoryEvent> m_events;
    int m_lowestCell = -1;
    int m_highestCell = -1;

    ChartData m_packVoltage;
    ChartData m_current;
    ChartData m_soc;
    ChartData m_cells;
    ChartData m_spread;
    ChartData m_temperatures;
};
