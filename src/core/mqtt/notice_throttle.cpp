/*
 * Says the first notice for each key at once and counts its repeats while that key's single-shot
 * timer runs. When the timer runs out without a repeat, the burst is dropped and, if there were
 * repeats, one line with their count is said.
 */
#include "notice_throttle.h"

#include "core/time/clock.h"

NoticeThrottle::NoticeThrottle(Clock &clock, std::function<void(const QString &)> say, QObject *parent)
    : QObject(parent), m_clock(clock), m_say(std::move(say))
{}

void NoticeThrottle::notice(const QString &key, const QString &text, const QString &more)
{
    const auto found = m_bursts.find(key);
    if (found != m_bursts.end()) {
        ++found->suppressed;
        found->more = more;
        // Restarting on each repeat means the burst ends only kQuiet after its last notice, and
        // the latest `more` text is the one said.
        found->quiet->start(kQuiet);
        return;
    }
    Burst burst;
    burst.quiet = m_clock.createTimer(this);
    burst.quiet->setSingleShot(true);
    burst.more = more;
    connect(burst.quiet, &ClockTimer::timeout, this, [this, key] { close(key); });
    burst.quiet->start(kQuiet);
    m_bursts.insert(key, burst);
    m_say(text);
}

void NoticeThrottle::close(const QString &key)
{
    const Burst burst = m_bursts.take(key);
    burst.quiet->deleteLater();
    if (burst.suppressed > 0)
        m_say(burst.more.arg(burst.suppressed));
}
