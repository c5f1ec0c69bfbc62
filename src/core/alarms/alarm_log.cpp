#include "alarm_log.h"

void AlarmLog::add(const AlarmEvent &event)
{
    const QString key = event.episodeKey();
    m_active.removeIf([&key](const AlarmEvent &e) { return e.episodeKey() == key; });
    if (event.state == AlarmState::Raised)
        m_active.append(event);
    m_recent.prepend(event);
    if (m_recent.size() > kRecentKept)
        m_recent.resize(kRecentKept);
    emit added(event);
}
