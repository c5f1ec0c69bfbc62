/*
 * Turns the BMS's cell voltages into bars for QML. CellBars::of fixes a voltage scale in whole
 * steps and marks the lowest and highest cells. CellBarsModel rebuilds this on every state change
 * of the provider: it resets the model when the cell count changes, and otherwise emits
 * dataChanged only when a voltage moved.
 */
#include "cell_bars_model.h"

#include "core/l10n/number_format.h"
#include "pages/screen_language.h"
#include "providers/app_state.h"

#include <algorithm>
#include <cmath>

CellBars CellBars::of(const QList<double> &volts)
{
    CellBars bars;
    bars.volts = volts;
    if (volts.isEmpty())
        return bars;
    // The first of equal cells is the one marked.
    const auto low = std::min_element(volts.begin(), volts.end());
    const auto high = std::max_element(volts.begin(), volts.end());
    // When all cells are equal nothing is marked, and lowest and highest keep the values CellBars
    // starts with.
    if (*high > *low) {
        bars.lowest = int(low - volts.begin());
        bars.highest = int(high - volts.begin());
    }
    // Whole steps, computed in millivolts so that 3.30 V does not land a step off through rounding.
    const double lowMv = std::floor((*low - kBelowLowest) * 1000 / (kStep * 1000) + 1e-9) * kStep * 1000;
    double highMv = std::ceil(*high * 1000 / (kStep * 1000) - 1e-9) * kStep * 1000;
    // The top is the highest cell rounded up to a step, and it rises one more step when that
    // equals the cell, so the highest bar never fills the scale.
    if (highMv <= *high * 1000 + 1e-6)
        highMv += kStep * 1000;
    bars.scaleLow = lowMv / 1000;
    bars.scaleHigh = highMv / 1000;
    return bars;
}

double CellBars::spread() const
{
    if (volts.isEmpty())
        return 0;
    const auto [low, high] = std::minmax_element(volts.begin(), volts.end());
    return *high - *low;
}

double CellBars::fraction(int index) const
{
    // Gives zero for an out-of-range index or an empty or inverted scale, which also covers an
    // empty list.
    if (index < 0 || index >= volts.size() || scaleHigh <= scaleLow)
        return 0;
    return std::clamp((volts.at(index) - scaleLow) / (scaleHigh - scaleLow), 0.0, 1.0);
}

CellBarsModel::CellBarsModel(AppState &state, ScreenLanguage &language, QObject *parent)
    : QAbstractListModel(parent), m_state(state), m_language(language)
{
    connect(&m_state.bmsProvider(), &BmsNotifier::stateChanged, this, &CellBarsModel::refresh);
    connect(&m_language, &ScreenLanguage::changed, this, &CellBarsModel::textsChanged);
    refresh();
}

void CellBarsModel::refresh()
{
    const auto &detail = m_state.bmsProvider().state().detail;
    CellBars next = CellBars::of(detail ? detail->cellVoltages() : QList<double>{});
    // A changed cell count changes the rows, so the model is reset and shapeChanged is emitted;
    // the same count with the same voltages returns without any signal.
    if (next.volts.size() != m_bars.volts.size()) {
        beginResetModel();
        m_bars = std::move(next);
        endResetModel();
        emit shapeChanged();
    } else {
        if (next.volts == m_bars.volts)
            return;
        m_bars = std::move(next);
        if (!m_bars.volts.isEmpty())
            emit dataChanged(index(0), index(count() - 1));
    }
    emit textsChanged();
}

QString CellBarsModel::cellText(int index) const
{
    // A negative index means no cell is marked and gives an empty text; cells are numbered from 1
    // on screen.
    if (index < 0)
        return QString();
    return m_language.texts().cellNumber.arg(index + 1) + QStringLiteral(": ") +
           formatFixed(m_bars.volts.at(index), 3) + QStringLiteral(" V");
}

QString CellBarsModel::spreadText() const
{
    return formatFixed(m_bars.spread() * 1000, 0) + QStringLiteral(" mV");
}

QString CellBarsModel::lowestText() const
{
    return cellText(m_bars.lowest);
}

QString CellBarsModel::highestText() const
{
    return cellText(m_bars.highest);
}

QString CellBarsModel::scaleLowText() const
{
    return formatFixed(m_bars.scaleLow, 2) + QStringLiteral(" V");
}

QString CellBarsModel::scaleHighText() const
{
    return formatFixed(m_bars.scaleHigh, 2) + QStringLiteral(" V");
}

int CellBarsModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : count();
}

QVariant CellBarsModel::data(const QModelIndex &index, int role) const
{
    const int row = index.row();
    if (!index.isValid() || row >= count())
        return {};
    switch (role) {
    case NumberRole:
        return row + 1;
    case VoltsTextRole:
        return formatFixed(m_bars.volts.at(row), 3);
    case FractionRole:
        return m_bars.fraction(row);
    case LowestRole:
        return row == m_bars.lowest;
    case HighestRole:
        return row == m_bars.highest;
    default:
        return {};
    }
}

QHash<int, QByteArray> CellBarsModel::roleNames() const
{
    return {{NumberRole, "number"},
            {VoltsTextRole, "voltsText"},
            {FractionRole, "fraction"},
            {LowestRole, "lowest"},
            {HighestRole, "highest"}};
}
