/*
 * Turns the history store's rows and events for one board and one time span into the history
 * page's charts: pack voltage, current, SOC, cell voltages, cell spread and temperatures, each
 * with event marks. A timer refreshes it only while the history page is shown. reload picks the
 * boards and a first span; each refresh computes the window and tier, fetches all rows or only the
 * newest ones, and rebuilds every chart. It also answers pointer queries about readings and events
 * near a time, and writes the window's rows to a CSV file.
 */
#include "history_model.h"

#include "core/history/history_csv.h"
#include "core/history/history_store.h"
#include "core/l10n/number_format.h"
#include "core/log/printable_text.h"
#include "core/storage/user_files.h"
#include "core/time/clock.h"
#include "pages/history/chart_axes.h"
#include "pages/screen_language.h"
#include "providers/app_state.h"
#include "providers/state_registry.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <algorithm>
#include <cmath>

namespace {

const QColor kPackColor(0x15, 0x65, 0xC0);
const QColor kCurrentColor(0xEF, 0x6C, 0x00);
const QColor kSocColor(0x2E, 0x7D, 0x32);
const QColor kCellColor(0x9E, 0x9E, 0x9E);
const QColor kLowestColor(0x1E, 0x88, 0xE5);
const QColor kHighestColor(0xE5, 0x39, 0x35);
const QColor kSpreadColor(0x6A, 0x1B, 0x9A);
const std::array<QColor, 8> kTemperatureColors{
    QColor(0xE5, 0x39, 0x35), QColor(0xFB, 0x8C, 0x00), QColor(0x43, 0xA0, 0x47), QColor(0x1E, 0x88, 0xE5),
    QColor(0x8E, 0x24, 0xAA), QColor(0x00, 0x89, 0x7B), QColor(0x6D, 0x4C, 0x41), QColor(0x54, 0x6E, 0x7A),
};

// Walks the rows once and cuts a line wherever readings stop for longer than a few periods.
class LineBuilder
{
public:
    // Holds a reference to the rows, so it must not outlive the list it was given.
    LineBuilder(const QList<HistoryRow> &rows, qint64 gapMs) : m_rows(rows), m_gapMs(gapMs) {}

    // value maps a sample to an optional number. Rows whose value is missing or not finite are
    // skipped without cutting the line.
    template <typename Value>
    ChartLine line(Value value, QColor color, qreal width = 1, const QString &name = QString())
    {
        ChartLine out{{}, color, width, name};
        QPolygonF segment;
        segment.reserve(m_rows.size());
        qint64 previous = 0;
        for (const HistoryRow &row : m_rows) {
            const std::optional<double> y = value(row.mean);
            if (!y || !std::isfinite(*y))
                continue;
            // A pause longer than the gap starts a new segment: with a 3-minute gap, rows at
            // minutes 0, 1 and 5 make two segments.
            if (!segment.isEmpty() && row.startMs - previous > m_gapMs) {
                out.segments.append(std::move(segment));
                segment = QPolygonF();
            }
            segment.append(QPointF(qreal(row.startMs), *y));
            previous = row.startMs;
            // The range gathers every line built since the last takeRange, so all of one chart's
            // lines share one range.
            m_low = std::min(m_low, *y);
            m_high = std::max(m_high, *y);
        }
        if (!segment.isEmpty())
            out.segments.append(std::move(segment));
        return out;
    }

    // Range of every value given so far; reset for the next chart.
    std::pair<double, double> takeRange()
    {
        const std::pair<double, double> range{m_low, m_high};
        // Resets to +inf and -inf, so a chart with no values reports low > high, which paddedRange
        // treats as a flat range around 0.
        m_low = std::numeric_limits<double>::infinity();
        m_high = -std::numeric_limits<double>::infinity();
        return range;
    }

private:
    const QList<HistoryRow> &m_rows;
    qint64 m_gapMs;
    double m_low = std::numeric_limits<double>::infinity();
    double m_high = -std::numeric_limits<double>::infinity();
};

std::optional<double> cell(const HistorySample &s, qsizetype index)
{
    // A sample with fewer cells gives no value for this one, leaving a gap in its line only.
    if (index >= s.cellVoltages.size())
        return std::nullopt;
    return s.cellVoltages.at(index);
}

// The spread in millivolts: cells of 3.301 V and 3.318 V give 17.
std::optional<double> spread(const HistorySample &s)
{
    if (s.cellVoltages.isEmpty())
        return std::nullopt;
    const auto [low, high] = std::minmax_element(s.cellVoltages.begin(), s.cellVoltages.end());
    return (*high - *low) * 1000;
}

// The board's own temperature sensors: as many as its newest row holds (readings keep the board's
// tempCount). Readings of earlier builds kept all eight slots; slots that read 0 throughout the span
// at the end of those are empty, not sensors at 0 °C.
constexpr qsizetype kLegacySlots = 8;

// For example, if the newest row holds eight slots and the last two read 0 as both minimum and
// maximum in every row, the count is 6. Fewer than eight slots are taken as they are.
qsizetype sensorCount(const QList<HistoryRow> &rows)
{
    if (rows.isEmpty())
        return 0;
    qsizetype count = rows.last().mean.temperatures.size();
    const auto emptySlot = [&](qsizetype slot) {
        return std::all_of(rows.begin(), rows.end(), [slot](const HistoryRow &row) {
            const QList<double> &low = row.min.temperatures, &high = row.max.temperatures;
            return slot >= low.size() || slot >= high.size() || (low.at(slot) == 0 && high.at(slot) == 0);
        });
    };
    if (count < kLegacySlots)
        return count;
    // Only trailing empty slots are dropped; an empty slot between two live sensors stays.
    while (count > 0 && emptySlot(count - 1))
        --count;
    return count;
}

QString withUnit(double value, int decimals, const QString &unit)
{
    return formatFixed(value, decimals) + QLatin1Char(' ') + unit;
}

} // namespace

HistoryModel::HistoryModel(HistoryStore &store, AppState &state, ScreenLanguage &language, Clock &clock,
                           QObject *parent)
    : QObject(parent), m_store(store), m_state(state), m_language(language), m_clock(clock)
{
    // The timer comes from the clock, and each timeout runs a refresh.
    m_timer = m_clock.createTimer(this);
    connect(m_timer, &ClockTimer::timeout, this, &HistoryModel::refresh);
    connect(&m_language, &ScreenLanguage::changed, this, [this] {
        emit textsChanged();
        rebuildCharts(); // tick texts and the legend
    });
    m_state.currentPageProvider().listen(this, [this](const Page &, const Page &) { pageChanged(); });
    // Brings the timer and the data in line with the page that is already showing.
    pageChanged();
}

HistoryModel::~HistoryModel() = default;

void HistoryModel::pageChanged()
{
    // Away from the history page the timer stops, so the store is not queried for charts nobody
    // sees.
    if (m_state.currentPageProvider().value() != Page::History) {
        m_timer->stop();
        return;
    }
    reload();
    m_timer->start(kRefreshInterval);
}

QStringList HistoryModel::spanLabels() const
{
    const S &s = m_language.texts();
    return {s.span1h, s.span24h, s.span7d, s.span30d, s.spanAll};
}

void HistoryModel::setSpanIndex(int index)
{
    if (index < 0 || index >= int(kHistorySpans.size()))
        return;
    // Marked as chosen even when the index is unchanged, so later board switches no longer pick a
    // span by age.
    m_spanChosen = true;
    if (index == spanIndex())
        return;
    m_span = kHistorySpans[std::size_t(index)];
    emit spanChanged();
    // Emptying the rows makes refresh fetch the whole new window.
    m_rows.clear();
    refresh();
}

QStringList HistoryModel::boardLabels() const
{
    QStringList labels;
    for (const HistoryBoard &board : m_boards)
        labels << (board.name.isEmpty() ? board.id : board.name + QStringLiteral(" (") + board.id + u')');
    return labels;
}

void HistoryModel::setBoardIndex(int index)
{
    if (index < 0 || index >= m_boards.size() || index == m_boardIndex)
        return;
    m_boardIndex = index;
    m_chosenBoard = m_boards.at(index).id;
    emit boardsChanged();
    // Picks a span by the new board's age unless the user has already chosen one.
    chooseFirstSpan();
    m_rows.clear();
    refresh();
}

QString HistoryModel::board() const
{
    return m_boardIndex >= 0 && m_boardIndex < m_boards.size() ? m_boards.at(m_boardIndex).id : QString();
}

void HistoryModel::loadBoards()
{
    m_boards = m_store.boards();
    // The board on the link first, then the most recently recorded.
    QString linked = m_state.bleManagerProvider().connectedDeviceId();
    if (linked.isEmpty() && m_state.boundDeviceProvider().value())
        linked = m_state.boundDeviceProvider().value()->id;
    // Puts the linked (or else bound) board first, then the most recently recorded; the stable
    // sort keeps the store's order among ties.
    std::stable_sort(m_boards.begin(), m_boards.end(), [&](const HistoryBoard &a, const HistoryBoard &b) {
        if ((a.id == linked) != (b.id == linked))
            return a.id == linked;
        return a.lastMs > b.lastMs;
    });
    m_boardIndex = m_boards.isEmpty() ? -1 : 0;
    // Keeps the earlier chosen board selected when it is still listed; otherwise the first board.
    for (qsizetype i = 0; i < m_boards.size(); ++i) {
        if (!m_chosenBoard.isEmpty() && m_boards.at(i).id == m_chosenBoard)
            m_boardIndex = int(i);
    }
    emit boardsChanged();
}

void HistoryModel::chooseFirstSpan()
{
    if (m_spanChosen)
        return;
    const QString id = board();
    const auto shown =
        std::find_if(m_boards.cbegin(), m_boards.cend(), [&](const HistoryBoard &b) { return b.id == id; });
    if (shown == m_boards.cend() || shown->count == 0)
        return;
    // Takes the first span in kHistorySpans whose length reaches back to the board's first
    // reading, or All when none does.
    const qint64 age = m_clock.now().toMSecsSinceEpoch() - shown->firstMs;
    HistorySpan span = HistorySpan::All;
    for (const HistorySpan candidate : kHistorySpans) {
        if (historySpanMs(candidate) >= age) {
            span = candidate;
            break;
        }
    }
    if (span != m_span) {
        m_span = span;
        emit spanChanged();
    }
}

void HistoryModel::computeWindow()
{
    const qint64 now = m_clock.now().toMSecsSinceEpoch();
    m_toMs = now + 1; // the newest reading included
    const qint64 spanMs = historySpanMs(m_span);
    if (spanMs > 0) {
        m_fromMs = now - spanMs;
    } else {
        m_fromMs = m_toMs - 1;
        for (const HistoryBoard &b : m_boards) {
            if (b.id == board() && b.count > 0)
                m_fromMs = std::min(m_fromMs, b.firstMs);
        }
    }
    // The row tier follows the window's length.
    m_tier = historyTierFor(m_toMs - m_fromMs);
}

void HistoryModel::reload()
{
    loadBoards();
    chooseFirstSpan();
    m_rows.clear();
    refresh();
}

void HistoryModel::refresh()
{
    // A changed tier needs a full fetch, because rows of different periods cannot be mixed in one
    // list.
    const HistoryTier before = m_tier;
    computeWindow();
    const QString id = board();
    if (id.isEmpty()) {
        m_rows.clear();
        m_events.clear();
    } else if (m_rows.isEmpty() || m_tier != before) {
        m_rows = m_store.rows(id, m_fromMs, m_toMs, m_tier);
        m_events = m_store.events(id, m_fromMs, m_toMs);
    } else {
        // The newest row of a minute or an hour still grows: it is asked for again with what followed.
        const qint64 since = m_rows.last().startMs;
        // Drops the rows to be fetched again and those that slid out of the window's start.
        m_rows.erase(std::remove_if(m_rows.begin(), m_rows.end(),
                                    [&](const HistoryRow &row) {
                                        return row.startMs >= since || row.startMs < m_fromMs;
                                    }),
                     m_rows.end());
        m_rows.append(m_store.rows(id, since, m_toMs, m_tier));
        // Asks only for events after the newest one held; the value is taken before old events are
        // pruned.
        const qint64 eventsSince = m_events.isEmpty() ? m_fromMs : m_events.last().timeMs + 1;
        m_events.erase(std::remove_if(m_events.begin(), m_events.end(),
                                      [&](const HistoryEvent &e) { return e.timeMs < m_fromMs; }),
                       m_events.end());
        m_events.append(m_store.events(id, eventsSince, m_toMs));
    }
    rebuildCharts();
}

void HistoryModel::rebuildCharts()
{
    // Lines break after kGapPeriods periods of the current tier without a row.
    LineBuilder lines(m_rows, kGapPeriods * historyTierPeriodMs(m_tier));
    // Only the time extent is set here; each chart gets its own value range in fill.
    const QRectF span(qreal(m_fromMs), 0, qreal(m_toMs - m_fromMs), 0);
    const int offset = m_clock.now().offsetFromUtc();
    const QList<ChartTick> times = timeTicks(m_fromMs, m_toMs, offset);
    QList<qreal> marks;
    for (const HistoryEvent &event : std::as_const(m_events))
        marks.append(qreal(event.timeMs));
    // fill takes the range gathered since the previous fill, so each chart's lines must be built
    // right before its own fill call; its arguments are evaluated before takeRange runs.
    const auto fill = [&](ChartData &chart, QList<ChartLine> chartLines, double minimumHalfRange) {
        const auto [low, high] = lines.takeRange();
        const auto [bottom, top] = paddedRange(low, high, minimumHalfRange);
        chart.set(std::move(chartLines), QRectF(span.left(), bottom, span.width(), top - bottom),
                  valueTicks(bottom, top), times, marks);
    };

    fill(m_packVoltage,
         {lines.line([](const HistorySample &s) { return std::optional(s.packVoltage); }, kPackColor)}, 1);
    fill(m_current,
         {lines.line([](const HistorySample &s) { return std::optional(s.current); }, kCurrentColor)}, 1);
    // The minimum half ranges keep flat data readable: 1 V or 1 A for the first two charts, 5
    // points for SOC.
    fill(m_soc, {lines.line([](const HistorySample &s) { return std::optional(s.soc); }, kSocColor)}, 5);

    // Picked out: the cells with the lowest and the highest mean over the span, drawn over the others.
    qsizetype cellCount = 0;
    // Each cell's mean counts only the rows that hold that cell, so a cell that is sometimes
    // missing is not averaged against zeros.
    for (const HistoryRow &row : std::as_const(m_rows))
        cellCount = std::max(cellCount, row.mean.cellVoltages.size());
    QList<double> sums(cellCount, 0.0);
    QList<int> counts(cellCount, 0);
    for (const HistoryRow &row : std::as_const(m_rows)) {
        for (qsizetype c = 0; c < row.mean.cellVoltages.size(); ++c) {
            sums[c] += row.mean.cellVoltages.at(c);
            ++counts[c];
        }
    }
    m_lowestCell = m_highestCell = -1;
    for (qsizetype c = 0; c < cellCount; ++c) {
        if (counts.at(c) == 0)
            continue;
        const double mean = sums.at(c) / counts.at(c);
        // With strict comparisons, ties keep the lower index.
        if (m_lowestCell < 0 || mean < sums.at(m_lowestCell) / counts.at(m_lowestCell))
            m_lowestCell = int(c);
        if (m_highestCell < 0 || mean > sums.at(m_highestCell) / counts.at(m_highestCell))
            m_highestCell = int(c);
    }
    // A single cell, or cells whose means all agree, picks none; both indexes then equal the first
    // cell.
    if (m_lowestCell == m_highestCell)
        m_lowestCell = m_highestCell = -1;
    const S &texts = m_language.texts();
    QList<ChartLine> cells;
    for (qsizetype c = 0; c < cellCount; ++c) {
        // The other cells are appended first, so the two picked lines are drawn over them.
        if (c != m_lowestCell && c != m_highestCell)
            cells.append(lines.line([c](const HistorySample &s) { return cell(s, c); }, kCellColor, 1,
                                    texts.legendOtherCells));
    }
    // When the lowest cell is set, the highest is set too and is a different cell.
    if (m_lowestCell >= 0) {
        cells.append(lines.line([c = m_lowestCell](const HistorySample &s) { return cell(s, c); },
                                kLowestColor, 2, texts.legendLowestCell.arg(m_lowestCell + 1)));
        cells.append(lines.line([c = m_highestCell](const HistorySample &s) { return cell(s, c); },
                                kHighestColor, 2, texts.legendHighestCell.arg(m_highestCell + 1)));
    }
    // 0.01 V on either side keeps a flat line at least 20 mV tall.
    fill(m_cells, std::move(cells), 0.01);
    fill(m_spread, {lines.line(spread, kSpreadColor)}, 5);

    QList<ChartLine> temperatures;
    const qsizetype sensors = sensorCount(m_rows);
    // Colours repeat after eight sensors; a single sensor gets no legend name.
    for (qsizetype t = 0; t < sensors; ++t) {
        temperatures.append(lines.line(
            [t](const HistorySample &s) {
                return t < s.temperatures.size() ? std::optional(s.temperatures.at(t)) : std::nullopt;
            },
            kTemperatureColors[std::size_t(t) % kTemperatureColors.size()], 1,
            sensors > 1 ? texts.legendSensor.arg(t + 1) : QString()));
    }
    fill(m_temperatures, std::move(temperatures), 1);
    emit rowsChanged();
}

QString HistoryModel::notice() const
{
    // A disabled store shows its problem text; otherwise a notice appears only when the window has
    // no rows.
    if (!m_store.isEnabled())
        return m_store.problem();
    return m_rows.isEmpty() ? m_language.texts().noHistory : QString();
}

QString HistoryModel::cellsLegend() const
{
    if (m_lowestCell < 0)
        return QString();
    return m_language.texts().lowestHighestCell.arg(m_lowestCell + 1).arg(m_highestCell + 1);
}

qsizetype HistoryModel::nearestRow(qint64 timeMs) const
{
    if (m_rows.isEmpty())
        return -1;
    // Relies on the rows being sorted by startMs. For example, with rows at 0 and 60000 ms, 25000
    // picks the first row and 30000 picks the second, because ties go to the later row.
    const auto after = std::lower_bound(m_rows.begin(), m_rows.end(), timeMs,
                                        [](const HistoryRow &row, qint64 t) { return row.startMs < t; });
    qsizetype index = after - m_rows.begin();
    if (index == m_rows.size() ||
        (index > 0 && timeMs - m_rows.at(index - 1).startMs < after->startMs - timeMs))
        --index;
    return index;
}

QString HistoryModel::eventText(const HistoryEvent &event) const
{
    const S &s = m_language.texts();
    const auto withDetail = [&](const QString &text, const char *key) {
        const QString detail = printableText(event.detail.value(QLatin1String(key)).toString());
        return detail.isEmpty() ? text : text + QStringLiteral(": ") + detail;
    };
    switch (event.kind) {
    case HistoryEvent::Kind::LinkUp:
        return s.eventLinkUp;
    case HistoryEvent::Kind::LinkLost:
        return s.eventLinkLost;
    case HistoryEvent::Kind::Reconnected:
        return s.eventReconnected;
    case HistoryEvent::Kind::ParameterWrite:
        return withDetail(s.eventParameterWrite, "outcome");
    case HistoryEvent::Kind::CommandSent:
        return withDetail(s.eventCommandSent, "command");
    case HistoryEvent::Kind::Alarm:
        return withDetail(s.eventAlarm, "text");
    case HistoryEvent::Kind::RecordingEnded:
        return s.eventRecordingEnded;
    }
    return {};
}

QStringList HistoryModel::valuesAt(qreal timeMs, qreal toleranceMs) const
{
    const qint64 at = qint64(std::llround(timeMs));
    const qint64 period = historyTierPeriodMs(m_tier);
    // A row counts as near when it lies within kGapPeriods periods or within the pointer's
    // tolerance, whichever is wider.
    const qint64 reach = std::max<qint64>(kGapPeriods * period, qint64(toleranceMs));
    QStringList texts{QDateTime::fromMSecsSinceEpoch(at).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))};
    const qsizetype index = nearestRow(at);
    const S &s = m_language.texts();
    if (index < 0 || std::abs(m_rows.at(index).startMs - at) > reach) {
        texts << s.noReadingHere;
    } else {
        const HistoryRow &row = m_rows.at(index);
        const HistorySample &v = row.mean;
        // Once a row is found, the header shows the row's own start time instead of the pointed
        // time.
        texts[0] =
            QDateTime::fromMSecsSinceEpoch(row.startMs).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        texts << s.totalVoltage + QStringLiteral(": ") + withUnit(v.packVoltage, 2, QStringLiteral("V"));
        texts << s.totalCurrent + QStringLiteral(": ") + withUnit(v.current, 3, QStringLiteral("A"));
        texts << QStringLiteral("SOC: ") + withUnit(v.soc, 1, QStringLiteral("%"));
        if (!v.cellVoltages.isEmpty()) {
            const auto [low, high] = std::minmax_element(v.cellVoltages.begin(), v.cellVoltages.end());
            const auto cellAt = [&](auto it) {
                return withUnit(*it, 3, QStringLiteral("V")) + QStringLiteral(" (") +
                       s.cellNumber.arg(it - v.cellVoltages.begin() + 1) + u')';
            };
            texts << s.maxCellV + QStringLiteral(": ") + cellAt(high);
            texts << s.minCellV + QStringLiteral(": ") + cellAt(low);
            texts << s.maxVDiff + QStringLiteral(": ") +
                         withUnit((*high - *low) * 1000, 0, QStringLiteral("mV"));
        }
        // Only real sensors are listed, capped at what this sample holds.
        const qsizetype sensors = std::min(sensorCount(m_rows), v.temperatures.size());
        if (sensors > 0) {
            QStringList values;
            for (qsizetype t = 0; t < sensors; ++t)
                values << formatFixed(v.temperatures.at(t), 1);
            texts << s.temperature + QStringLiteral(": ") + values.join(QStringLiteral(" / ")) +
                         QStringLiteral(" °C");
        }
    }
    // Events within half a row's period (at least a few seconds) of the pointed time.
    const QString events = eventsAt(timeMs, std::max<qreal>(toleranceMs, std::max<qint64>(period / 2, 5000)));
    // eventsAt returns the event lines joined by newlines; they are split back into one entry
    // each.
    if (!events.isEmpty())
        texts << events.split(u'\n');
    return texts;
}

QString HistoryModel::eventsAt(qreal timeMs, qreal toleranceMs) const
{
    const qint64 at = qint64(std::llround(timeMs));
    QStringList texts;
    for (const HistoryEvent &event : m_events) {
        if (std::abs(event.timeMs - at) > qint64(toleranceMs))
            continue;
        const QDateTime time = QDateTime::fromMSecsSinceEpoch(event.timeMs);
        // Events from today omit the date.
        const bool today = time.date() == m_clock.now().toLocalTime().date();
        texts << time.toString(today ? QStringLiteral("HH:mm:ss ") : QStringLiteral("yyyy-MM-dd HH:mm:ss ")) +
                     eventText(event);
    }
    return texts.join(u'\n');
}

QStringList HistoryModel::exportKinds() const
{
    const S &s = m_language.texts();
    return {s.exportRawRows, s.exportMinuteRows};
}

QUrl HistoryModel::exportFolder() const
{
    return QUrl::fromLocalFile(documentsFolder());
}

QString HistoryModel::suggestedCsvName() const
{
    return userFileName(board(), QStringLiteral("history"), m_clock.now(), QStringLiteral("csv"));
}

bool HistoryModel::exportCsv(const QString &path, int kind)
{
    // Accepts either a file URL from the dialog or a plain path from the path field.
    const QString local = path.startsWith(QLatin1String("file:")) ? QUrl(path).toLocalFile() : path;
    // Any kind other than Raw exports minute rows.
    const HistoryTier tier = kind == int(ExportKind::Raw) ? HistoryTier::Raw : HistoryTier::Minute;
    // QSaveFile writes to a temporary file and replaces the target only on commit, so a failed
    // export leaves an existing file as it was.
    QSaveFile file(local);
    qint64 rows = 0;
    bool written = file.open(QIODevice::WriteOnly) && file.write(historyCsvHeader(tier)) >= 0;
    // Row by row from the store: a month of raw readings is never held whole.
    if (written && !board().isEmpty()) {
        // The callback returns false after a failed write, which stops the walk; rows counts only
        // the rows written.
        m_store.forEachRow(board(), m_fromMs, m_toMs, tier, [&](const HistoryRow &row) {
            written = file.write(historyCsvRow(row, tier)) >= 0;
            rows += written ? 1 : 0;
            return written;
        });
    }
    // With no board selected, the file holds just the header.
    const bool saved = written && file.commit();
    const S &s = m_language.texts();
    const QString shown = printableText(QDir::toNativeSeparators(local));
    // Failure reports the path with the file's error text; success reports the row count and the
    // path for the kind written.
    emit message(!saved                     ? s.paramsSaveFailed.arg(shown, file.errorString())
                 : tier == HistoryTier::Raw ? s.historyExportedRaw.arg(rows).arg(shown)
                                            : s.historyExportedMinutes.arg(rows).arg(shown));
    return saved;
}
