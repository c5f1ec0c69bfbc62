/*
 * Keeps the active episodes and a newest-first history of every event. add() drops any active
 * event with the same episode key and keeps the new one only if it is raised, so a cleared event
 * ends its episode. close() and closeDevice() remove matching episodes silently and emit closed
 * for each.
 */
#include "alarm_log.h"

void AlarmLog::add(const AlarmEvent &event)
{
    const QString key = event.episodeKey();
    // Removing first means a second raise of the same episode replaces its entry instead of adding
    // a duplicate.
    m_active.removeIf([&key](const AlarmEvent &e) { return e.episodeKey() == key; });
    if (event.state == AlarmState::Raised)
        m_active.append(event);
    m_recent.prepend(event);
    emit added(event);
}

template <typename Match> void AlarmLog::closeWhere(Match match)
{
    QList<AlarmEvent> closed;
    m_active.removeIf([&](const AlarmEvent &e) {
        if (!match(e))
            return false;
        closed.append(e);
        return true;
    });
    // Signals go out only after all removals, so receivers already see the updated active list.
    for (const AlarmEvent &raised : std::as_const(closed))
        emit this->closed(raised);
}

void AlarmLog::close(const QString &episodeKey)
{
    closeWhere([&episodeKey](const AlarmEvent &e) { return e.episodeKey() == episodeKey; });
}

void AlarmLog::closeDevice(const QString &device)
{
    closeWhere([&device](const AlarmEvent &e) { return e.device == device; });
}
