/*
 * Builds the detail page's cards from the newest BMS detail record and keeps them current. refresh
 * runs on every BMS state change and every language change: it turns the record into four sections
 * through sectionsFor and hands each section's rows to its own DetailRowsModel child. While the
 * card count stays the same, the outer model reports only title changes, and each rows model
 * reports only the rows whose texts moved, so views keep their place. When the shape changes, the
 * list is reset and the child models are replaced. hasRecord follows whether a record is present.
 */
#include "detail_model.h"

#include "core/l10n/number_format.h"
#include "pages/screen_language.h"
#include "providers/app_state.h"

#include <algorithm>

DetailModel::DetailModel(AppState &state, ScreenLanguage &language, QObject *parent)
    : QAbstractListModel(parent), m_state(state), m_language(language)
{
    connect(&m_state.bmsProvider(), &BmsNotifier::stateChanged, this, &DetailModel::refresh);
    connect(&m_language, &ScreenLanguage::changed, this, &DetailModel::refresh);
    // Runs once here so the cards exist before either signal first fires.
    refresh();
}

QList<DetailSection> DetailModel::sectionsFor(const BmsDetail &d, const S &s)
{
    // Formats with a fixed number of decimals, then a space and the unit: for example, 12.3456
    // with 2 and "V" becomes formatFixed's two-decimal text followed by " V".
    const auto withUnit = [](double value, int decimals, const char *unit) {
        return formatFixed(value, decimals) + QLatin1Char(' ') + QString::fromUtf8(unit);
    };
    DetailSection basic{s.basicInfo,
                        {
                            {s.totalVoltage, withUnit(d.totalVoltage(), 2, "V")},
                            {s.totalCurrent, withUnit(d.totalCurrent(), 3, "A")},
                            {QStringLiteral("SOC"), withUnit(d.soc(), 1, "%")},
                            {QStringLiteral("SOH"), withUnit(d.soh(), 1, "%")},
                            {s.capacity, withUnit(d.capacity(), 1, "Ah")},
                            {s.cycleCount, QString::number(d.cycleCount())},
                            {s.chargeCount, QString::number(d.chargeCount())},
                            {s.totalCharged, withUnit(d.totalCharged(), 1, "Ah")},
                            {s.totalDischarged, withUnit(d.totalDischarged(), 1, "Ah")},
                        }};
    DetailSection protection{s.protectionStatus,
                             {
                                 {s.level1, d.protLevel1()},
                                 {s.level2, d.protLevel2()},
                                 {s.level3, d.protLevel3()},
                                 {s.systemStatus, d.sysStatusText()},
                             }};
    DetailSection temperatures{s.temperature + QStringLiteral(" (%1)").arg(d.tempCount()), {}};
    // Only the sensors the board has: the slots beyond its count read 0 and would pass for a cold sensor.
    const qsizetype sensors = std::min<qsizetype>(std::max(d.tempCount(), 0), d.temperatures().size());
    // For example, a tempCount of 3 with eight slots gives three rows; a negative count gives
    // none; a count above the list's size is capped at that size.
    for (qsizetype i = 0; i < sensors; ++i)
        temperatures.rows.append({s.temperature + QLatin1Char(' ') + QString::number(i + 1),
                                  withUnit(d.temperatures().at(i), 1, "°C")});
    // The title shows cellCount, while the rows follow the voltages actually listed; each volt
    // value is shown in millivolts, so 3.312 becomes 3312.0 mV.
    DetailSection cells{s.cellVoltage + QStringLiteral(" (%1)").arg(d.cellCount()), {}};
    for (qsizetype i = 0; i < d.cellVoltages().size(); ++i)
        cells.rows.append({QStringLiteral("Cell ") + QString::number(i + 1),
                           withUnit(d.cellVoltages().at(i) * 1000, 1, "mV")});
    // The same four sections in the same order for every record, so refresh takes its in-place
    // branch for as long as a record stays present.
    return {basic, protection, temperatures, cells};
}

void DetailModel::refresh()
{
    // detail is optional: with no record the section list is empty, the model is reset to no cards
    // and hasRecord turns false.
    const auto &detail = m_state.bmsProvider().state().detail;
    QList<DetailSection> sections =
        detail ? sectionsFor(*detail, m_language.texts()) : QList<DetailSection>{};
    // Same shape: update in place, so the list keeps its scroll position while values tick.
    if (!sections.isEmpty() && sections.size() == m_sections.size()) {
        m_sections = std::move(sections);
        // m_rows holds one model per section in the same order, so index i pairs them; setRows
        // then signals per row.
        for (qsizetype i = 0; i < m_sections.size(); ++i)
            m_rows.at(i)->setRows(m_sections.at(i).rows);
        // Only titles can differ here (the counts in them, or the language); the rows role keeps
        // returning the same child objects.
        emit dataChanged(index(0), index(int(m_sections.size()) - 1), {TitleRole});
    } else {
        // The swap of m_sections and m_rows happens inside the reset, so views never read the two
        // out of step.
        beginResetModel();
        m_sections = std::move(sections);
        for (DetailRowsModel *rows : std::as_const(m_rows))
            rows->deleteLater(); // after the cards that show them
        m_rows.clear();
        for (const DetailSection &section : std::as_const(m_sections)) {
            // Parented to this model, which owns it until deleteLater on the next reset.
            auto *rows = new DetailRowsModel(this);
            rows->setRows(section.rows);
            m_rows.append(rows);
        }
        endResetModel();
    }
    // Signals only when the record appears or disappears, not on every reading.
    if (m_hasRecord != detail.has_value()) {
        m_hasRecord = detail.has_value();
        emit hasRecordChanged();
    }
}

// A different row count resets the model. With the same count, pairs are compared one by one, and
// dataChanged is emitted only for rows whose label or value differ: when only one cell's voltage
// ticks, exactly one row is reported.
void DetailRowsModel::setRows(QList<std::pair<QString, QString>> rows)
{
    if (rows.size() != m_rows.size()) {
        beginResetModel();
        m_rows = std::move(rows);
        endResetModel();
        return;
    }
    for (qsizetype i = 0; i < rows.size(); ++i) {
        if (rows.at(i) == m_rows.at(i))
            continue;
        m_rows[i] = rows.at(i);
        emit dataChanged(index(int(i)), index(int(i)));
    }
}

int DetailRowsModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant DetailRowsModel::data(const QModelIndex &index, int role) const
{
    // An invalid or out-of-range index yields an empty QVariant, as does an unknown role.
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    if (role == LabelRole)
        return m_rows.at(index.row()).first;
    if (role == ValueRole)
        return m_rows.at(index.row()).second;
    return {};
}

QHash<int, QByteArray> DetailRowsModel::roleNames() const
{
    return {{LabelRole, "label"}, {ValueRole, "value"}};
}

int DetailModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_sections.size());
}

QVariant DetailModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_sections.size())
        return {};
    const DetailSection &section = m_sections.at(index.row());
    if (role == TitleRole)
        return section.title;
    if (role == RowsRole)
        return QVariant::fromValue(static_cast<QObject *>(m_rows.at(index.row())));
    return {};
}

QHash<int, QByteArray> DetailModel::roleNames() const
{
    return {{TitleRole, "title"}, {RowsRole, "rows"}};
}
