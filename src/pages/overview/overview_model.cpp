/*
 * Builds the dashboard texts from the BMS provider's newest overview record, and lays the record's
 * status flags out as a padded grid. refresh() copies the record and hands its flags to
 * StatusGridModel. It then compares a Texts snapshot of every group with the last one shown and
 * emits only the signals of groups that changed. The age properties follow the values-old and
 * last-update cells on their own through ageChanged. The grid's row count depends both on the flag
 * count and on the width QML sets.
 */
#include "overview_model.h"

#include "core/l10n/number_format.h"
#include "pages/home/home_shell_model.h"
#include "pages/screen_language.h"
#include "providers/app_state.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

// Width each grid cell needs; it decides how many columns fit.
constexpr qreal kCellWidth = 140;

QString millivolts(double volts)
{
    return formatFixed(volts * 1000, 0) + QStringLiteral(" mV");
}

QString celsius(double value)
{
    return formatFixed(value, 1) + QStringLiteral(" °C");
}

} // namespace

int StatusGridModel::columnsFor(qreal width)
{
    // Example: width 430 gives 3.07, so 3 columns. Width 100, and the initial 0, give 2 after
    // clamping, and 900 gives 5. A non-finite result, such as from an infinite width, counts as 2.
    const qreal fit = std::floor(width / kCellWidth);
    return int(std::clamp<qreal>(std::isfinite(fit) ? fit : 2, 2, 5));
}

int StatusGridModel::paddedCount(int columns) const
{
    const int count = int(m_flags.size());
    // Rounds the count up to whole rows. Example: 7 flags in 3 columns give 9 cells, two of them
    // fillers; 0 flags give 0.
    return (count + columns - 1) / columns * columns;
}

void StatusGridModel::setWidth(qreal width)
{
    if (width == m_width)
        return;
    const int before = columns();
    // Only a change in the padded count needs a reset. beginResetModel must come before m_width
    // changes, because rowCount reads it. Example: with 6 flags, going from 2 to 3 columns keeps 6
    // cells, so only columnsChanged is emitted.
    const bool resize = paddedCount(columnsFor(width)) != paddedCount(before);
    if (resize)
        beginResetModel();
    m_width = width;
    if (resize)
        endResetModel();
    if (columns() != before)
        emit columnsChanged();
}

void StatusGridModel::setFlags(const QList<SysStatusBit> &flags)
{
    if (flags == m_flags)
        return;
    // Equal lists returned above, so an equal size here is at least 1 and index(size - 1) is
    // valid. Filler rows keep their values, so only flag rows are announced.
    if (flags.size() == m_flags.size()) {
        m_flags = flags;
        emit dataChanged(index(0), index(int(m_flags.size()) - 1));
        return;
    }
    beginResetModel();
    m_flags = flags;
    endResetModel();
}

int StatusGridModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : paddedCount(columns());
}

QVariant StatusGridModel::data(const QModelIndex &index, int role) const
{
    const int row = index.row();
    // Rows at or past the flag count are padding, with an empty label, inactive, and filler set.
    const bool filler = row >= m_flags.size();
    switch (role) {
    case LabelRole:
        return filler ? QString() : m_flags.at(row).label();
    case ActiveRole:
        return !filler && m_flags.at(row).active();
    case FillerRole:
        return filler;
    default:
        return {};
    }
}

QHash<int, QByteArray> StatusGridModel::roleNames() const
{
    return {{LabelRole, "label"}, {ActiveRole, "active"}, {FillerRole, "filler"}};
}

OverviewModel::OverviewModel(AppState &state, ScreenLanguage &language, QObject *parent)
    : QObject(parent), m_state(state), m_language(language)
{
    connect(&m_state.bmsProvider(), &BmsNotifier::stateChanged, this, &OverviewModel::refresh);
    // The health test reads S::current(), which a language switch replaces.
    connect(&m_language, &ScreenLanguage::changed, this, &OverviewModel::refresh);
    connect(&m_state.valuesOldProvider(), &CellBase::changed, this, &OverviewModel::ageChanged);
    // The update time changes with each reading, but lastReading shows it only while the values
    // are old, so it is announced only then.
    connect(&m_state.lastUpdateTimeProvider(), &CellBase::changed, this, [this] {
        if (valuesOld())
            emit ageChanged();
    });
    connect(&m_language, &ScreenLanguage::changed, this, &OverviewModel::ageChanged);
    // m_shown starts from the no-record texts, so the refresh below reports only what an existing
    // record changes.
    m_shown = texts();
    refresh();
}

bool OverviewModel::valuesOld() const
{
    return m_state.valuesOldProvider().value();
}

QString OverviewModel::lastReading() const
{
    if (!valuesOld())
        return QString();
    return m_language.texts().lastReading.arg(
        HomeShellModel::formatUpdateTime(m_state.lastUpdateTimeProvider().value()));
}

OverviewModel::Texts OverviewModel::texts() const
{
    // The health flags become "1" or empty so they fit the protection group's string list. A
    // language switch that changes what counts as healthy then shows up as a protection change.
    return {hasRecord(),
            soc(),
            {totalVoltage(), totalCurrent()},
            {maxCellVoltage(), minCellVoltage(), maxVoltageDiff(), mosTemp(), maxCellTemp(), minCellTemp()},
            {soh(), capacity(), cycles()},
            {protLevel1(), protLevel2(), protLevel1Healthy() ? QStringLiteral("1") : QString(),
             protLevel2Healthy() ? QStringLiteral("1") : QString()}};
}

void OverviewModel::refresh()
{
    // The record is copied, so the getters read this snapshot until the next refresh.
    m_record = m_state.bmsProvider().state().overview;
    m_grid.setFlags(m_record ? m_record->sysStatus() : QList<SysStatusBit>{});
    const Texts now = texts();
    // Stores the new texts and keeps the previous ones for the comparisons below.
    const Texts before = std::exchange(m_shown, now);
    if (now.hasRecord != before.hasRecord)
        emit presenceChanged();
    if (now.soc != before.soc)
        emit socChanged();
    if (now.pack != before.pack)
        emit packChanged();
    if (now.cells != before.cells)
        emit cellsChanged();
    if (now.health != before.health)
        emit healthChanged();
    if (now.protection != before.protection)
        emit protectionChanged();
}

bool OverviewModel::isHealthy(const QString &protectionText)
{
    // An exact text match against the strings S::current() holds at call time.
    return protectionText == S::current().none;
}

QString OverviewModel::totalVoltage() const
{
    // Without a record every figure is formatted from zero; QML tells that case apart by
    // hasRecord.
    return formatFixed(m_record ? m_record->totalVoltage() : 0, 2);
}

QString OverviewModel::totalCurrent() const
{
    return formatFixed(m_record ? m_record->totalCurrent() : 0, 3);
}

QString OverviewModel::maxCellVoltage() const
{
    return millivolts(m_record ? m_record->maxCellVoltage() : 0);
}

QString OverviewModel::minCellVoltage() const
{
    return millivolts(m_record ? m_record->minCellVoltage() : 0);
}

QString OverviewModel::maxVoltageDiff() const
{
    return millivolts(m_record ? m_record->maxVoltageDiff() : 0);
}

QString OverviewModel::mosTemp() const
{
    return celsius(m_record ? m_record->mosTemp() : 0);
}

QString OverviewModel::maxCellTemp() const
{
    return celsius(m_record ? m_record->maxCellTemp() : 0);
}

QString OverviewModel::minCellTemp() const
{
    return celsius(m_record ? m_record->minCellTemp() : 0);
}

QString OverviewModel::soh() const
{
    return formatFixed(m_record ? m_record->soh() : 0, 1) + QLatin1Char('%');
}

QString OverviewModel::capacity() const
{
    return formatFixed(m_record ? m_record->capacity() : 0, 1) + QStringLiteral(" Ah");
}

QString OverviewModel::cycles() const
{
    // The unit comes from the screen language, which is one reason a language switch reruns
    // refresh.
    return QString::number(m_record ? m_record->cycleCount() : 0) + QLatin1Char(' ') +
           m_language.texts().cycleUnit;
}
