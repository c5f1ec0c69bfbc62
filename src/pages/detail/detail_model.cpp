#include "detail_model.h"

#include "app.h"
#include "core/l10n/number_format.h"
#include "providers/app_state.h"

DetailModel::DetailModel(AppState &state, ScreenLanguage &language, QObject *parent)
    : QAbstractListModel(parent), m_state(state), m_language(language)
{
    connect(&m_state.bmsProvider(), &BmsNotifier::stateChanged, this, &DetailModel::refresh);
    connect(&m_language, &ScreenLanguage::changed, this, &DetailModel::refresh);
    refresh();
}

QList<DetailSection> DetailModel::sectionsFor(const BmsDetail &d, const S &s)
{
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
    for (qsizetype i = 0; i < d.temperatures().size(); ++i)
        temperatures.rows.append({s.temperature + QLatin1Char(' ') + QString::number(i + 1),
                                  withUnit(d.temperatures().at(i), 1, "°C")});
    DetailSection cells{s.cellVoltage + QStringLiteral(" (%1)").arg(d.cellCount()), {}};
    for (qsizetype i = 0; i < d.cellVoltages().size(); ++i)
        cells.rows.append({QStringLiteral("Cell ") + QString::number(i + 1),
                           withUnit(d.cellVoltages().at(i) * 1000, 1, "mV")});
    return {basic, protection, temperatures, cells};
}

void DetailModel::refresh()
{
    const auto &detail = m_state.bmsProvider().state().detail;
    QList<DetailSection> sections =
        detail ? sectionsFor(*detail, m_language.texts()) : QList<DetailSection>{};
    // Same shape: update in place, so the list keeps its scroll position while values tick.
    if (!sections.isEmpty() && sections.size() == m_sections.size()) {
        m_sections = std::move(sections);
        emit dataChanged(index(0), index(int(m_sections.size()) - 1));
    } else {
        beginResetModel();
        m_sections = std::move(sections);
        endResetModel();
    }
    if (m_hasRecord != detail.has_value()) {
        m_hasRecord = detail.has_value();
        emit hasRecordChanged();
    }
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
    if (role == RowsRole) {
        QVariantList rows;
        for (const auto &[label, value] : section.rows)
            rows.append(QVariantMap{{QStringLiteral("label"), label}, {QStringLiteral("value"), value}});
        return rows;
    }
    return {};
}

QHash<int, QByteArray> DetailModel::roleNames() const
{
    return {{TitleRole, "title"}, {RowsRole, "rows"}};
}
