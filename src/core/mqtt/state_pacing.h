#pragma once

#include <QByteArray>
#include <QtGlobal>

// Whether a state is worth publishing: when it differs from the one published last, and otherwise once
// `heartbeatMs` has passed since then, so that consumers see a quiet board is still there without a
// message every second.
class StatePacing
{
public:
    explicit StatePacing(qint64 heartbeatMs = 60'000) : m_heartbeatMs(heartbeatMs) {}

    // `content` is what makes two states the same (without their time stamps); true means publish it now,
    // and it is then taken as published.
    bool take(const QByteArray &content, qint64 nowMs);
    // The next state goes out whatever it holds (a new session, a consumer that asked for everything).
    void reset() { m_published = false; }

private:
    qint64 m_heartbeatMs;
    bool m_published = false;
    QByteArray m_last;
    qint64 m_lastMs = 0;
};
