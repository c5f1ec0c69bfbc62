#pragma once

#include <QHash>
#include <QObject>
#include <QString>
#include <chrono>
#include <functional>

class Clock;
class ClockTimer;

// Says the first of a burst of like notices at once and the rest as one count when the burst is over
// (kQuiet without another), so that a flood of messages from outside makes two lines, not thousands.
class NoticeThrottle : public QObject
{
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds kQuiet{1000};

    NoticeThrottle(Clock &clock, std::function<void(const QString &)> say, QObject *parent = nullptr);

    // `key` says which notices are alike. `more` is the burst's closing line, with %1 for how many more
    // there were; it is said only when there were any.
    void notice(const QString &key, const QString &text, const QString &more);

private:
    struct Burst
    {
        ClockTimer *quiet = nullptr;
        QString more;
        int suppressed = 0;
    };

    void close(const QString &key);

    Clock &m_clock;
    std::function<void(const QString &)> m_say;
    QHash<QString, Burst> m_bursts;
};
