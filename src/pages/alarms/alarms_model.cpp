/*
 * Presents the alarm log to QML. AlarmListModel lists the events row by row, and AlarmsModel
 * exposes the banner's text, count and colour together with that list. Both keep references to the
 * log and the language, which must outlive them. Both refresh on the log's added and closed
 * signals and on a language change: the list is reset as a whole, while a language change only
 * re-announces the rows' translated roles.
 */
#include "alarms_model.h"

#include "core/alarms/alarm_log.h"
#include "core/models/status_colors.h"
#include "pages/screen_language.h"

#include <QDateTime>
#include <algorithm>

AlarmListModel::AlarmListModel(const AlarmLog &log, const ScreenLanguage &language, QObject *parent)
    : QAbstractListModel(parent), m_log(log), m_language(language)
{
    // Events are rare (one per episode's start and end), so the list is simply laid out again.
    const auto relayout = [this] {
        beginResetModel();
        endResetModel();
    };
    connect(&m_log, &AlarmLog::added, this, relayout);
    connect(&m_log, &AlarmLog::closed, this, relayout);
    // Only the state and section texts depend on the language; time, text and colour are not
    // announced again.
    connect(&m_language, &ScreenLanguage::changed, this, [this] {
        if (rowCount() > 0)
            emit dataChanged(index(0), index(rowCount() - 1), {StateRole, SectionRole});
    });
}

int AlarmListModel::rowCount(const QModelIndex &parent) const
{
    // One flat list: the active events take the first rows and the recent ones follow.
    return parent.isValid() ? 0 : int(m_log.active().size() + m_log.recent().size());
}

// Active events are read from the end, so with three active, row 0 is the last of them and row 3
// is recent event 0. Recent events keep their stored order. *active tells the caller which section
// the row is in.
const AlarmEvent &AlarmListModel::eventAt(int row, bool *active) const
{
    const QList<AlarmEvent> &activeEvents = m_log.active();
    *active = row < activeEvents.size();
    return *active ? activeEvents.at(activeEvents.size() - 1 - row)
                   : m_log.recent().at(row - activeEvents.size());
}

QVariant AlarmListModel::data(const QModelIndex &index, int role) const
{
    // An index beyond the current rows gives an empty value rather than a read past the log.
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    bool active = false;
    const AlarmEvent &event = eventAt(index.row(), &active);
    const S &s = m_language.texts();
    switch (role) {
    case TimeRole:
        return formatTime(event.timeMs);
    case Qt::DisplayRole:
    case TextRole:
        return event.text;
    case StateRole:
        return event.state == AlarmState::Raised ? s.alarmRaised : s.alarmCleared;
    case ColorRole:
        return AlarmsModel::colorOf(event);
    case SectionRole:
        return active ? s.alarmsActive : s.alarmsRecent;
    default:
        return {};
    }
}

QHash<int, QByteArray> AlarmListModel::roleNames() const
{
    return {{TimeRole, "time"},
            {TextRole, "text"},
            {StateRole, "stateText"},
            {ColorRole, "stateColor"},
            {SectionRole, "section"}};
}

QString AlarmListModel::formatTime(qint64 timeMs)
{
    return QDateTime::fromMSecsSinceEpoch(timeMs).toString(QStringLiteral("MM-dd HH:mm:ss"));
}

AlarmsModel::AlarmsModel(const AlarmLog &log, const ScreenLanguage &language, QObject *parent)
    : QObject(parent), m_log(log), m_language(language), m_list(log, language)
{
    connect(&m_log, &AlarmLog::added, this, &AlarmsModel::changed);
    connect(&m_log, &AlarmLog::closed, this, &AlarmsModel::changed);
    connect(&m_language, &ScreenLanguage::changed, this, &AlarmsModel::changed);
}

int AlarmsModel::activeCount() const
{
    return int(m_log.active().size());
}

bool AlarmsModel::listEmpty() const
{
    return m_log.active().isEmpty() && m_log.recent().isEmpty();
}

bool AlarmsModel::bannerShown() const
{
    return !m_log.active().isEmpty();
}

QString AlarmsModel::bannerText() const
{
    // The newest active alarm is the last one in the log's active list, the same one the list
    // shows first.
    return bannerShown() ? m_log.active().last().text : QString();
}

QString AlarmsModel::countText() const
{
    return bannerShown() ? m_language.texts().alarmActiveCount.arg(m_log.active().size()) : QString();
}

QColor AlarmsModel::bannerColor() const
{
    const QList<AlarmEvent> &active = m_log.active();
    // One critical active alarm is enough to make the whole banner red; with none active the
    // colour is orange, but bannerShown is false then.
    const bool critical = std::any_of(active.cbegin(), active.cend(),
                                      [](const AlarmEvent &e) { return alarmKindIsCritical(e.kind); });
    return QColor::fromRgba(critical ? StatusColor::red : StatusColor::orange);
}

QColor AlarmsModel::colorOf(const AlarmEvent &event)
{
    if (event.state == AlarmState::Cleared)
        return QColor::fromRgba(StatusColor::green);
    return QColor::fromRgba(alarmKindIsCritical(event.kind) ? StatusColor::red : StatusColor::orange);
}
