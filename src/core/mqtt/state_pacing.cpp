/*
 * Publishes unless the content equals the last published one within the heartbeat; publishing
 * records the content and time.
 */
#include "state_pacing.h"

bool StatePacing::take(const QByteArray &content, qint64 nowMs)
{
    if (m_published && content == m_last && nowMs - m_lastMs < m_heartbeatMs)
        return false;
    m_published = true;
    m_last = content;
    m_lastMs = nowMs;
    return true;
}
