/*
 * Names the link states, checks whether a received frame counts as an answer, and adds up link
 * events into LinkTally's figures. Callers report each event with a monotonic time in
 * milliseconds. The figures give the state, the latest readings, counts over a sliding five-minute
 * window, and run-long totals. Each count keeps its own deque of times, in the order they were
 * noted.
 */
#include "link_health.h"

#include "core/modbus/modbus_cmd.h"

#include <algorithm>

QString linkStateName(LinkState state)
{
    switch (state) {
    case LinkState::AdapterOff:
        return QStringLiteral("adapter-off");
    case LinkState::Disconnected:
        return QStringLiteral("disconnected");
    case LinkState::Connecting:
        return QStringLiteral("connecting");
    case LinkState::Connected:
        return QStringLiteral("connected");
    case LinkState::WaitingForAnswer:
        return QStringLiteral("waiting-for-answer");
    case LinkState::NotAnswering:
        return QStringLiteral("not-answering");
    case LinkState::Lost:
        return QStringLiteral("lost");
    }
    // Reached only for a value outside the enum; it gives an empty name.
    return {};
}

bool isAcceptedAnswer(QByteArrayView frame)
{
    // Three bytes is the least that can hold the address, the function and a byte count or
    // exception code, so shorter frames are never read past.
    if (frame.size() < 3 || std::uint8_t(frame[0]) != kBmsSlaveAddress)
        return false;
    const auto function = std::uint8_t(frame[1]);
    if (function == 0x03) {
        // As the decoders take them: told apart by the byte count, the data all there.
        const qsizetype count = std::uint8_t(frame[2]);
        // Only the data must be present; trailing bytes beyond 3 + count are allowed.
        return (count == kStatusBlockBytes || count == kParamBlockBytes) && frame.size() >= 3 + count;
    }
    // A standard Modbus RTU write echo is address, function, two address bytes, two value or count
    // bytes and a two-byte CRC.
    if (function == 0x06 || function == 0x10)
        return frame.size() == 8;
    // A set high bit marks a Modbus exception: address, function, code and CRC.
    if (function & 0x80)
        return frame.size() == 5;
    return false;
}

void LinkTally::linkUp(qint64 nowMs, int uuidGroup, int payloadSize)
{
    m_linked = true;
    m_uuidGroup = uuidGroup;
    m_payloadSize = payloadSize;
    // A link counts as a reconnect only when it ends an outage; a first link or a link after a
    // user disconnect does not.
    if (m_outageSinceMs) {
        ++m_reconnects;
        endOutage(nowMs);
    }
}

void LinkTally::linkDown(qint64 nowMs, bool byUser)
{
    // A repeated drop does nothing, so an outage keeps its first start time.
    if (!m_linked)
        return;
    m_linked = false;
    if (!byUser && !m_outageSinceMs)
        m_outageSinceMs = nowMs;
}

void LinkTally::userGaveUp(qint64 nowMs)
{
    if (m_outageSinceMs)
        endOutage(nowMs);
}

void LinkTally::endOutage(qint64 nowMs)
{
    // The outage's length competes for the longest outage only once it ends.
    m_longestOutageMs = std::max(m_longestOutageMs, nowMs - *m_outageSinceMs);
    m_outageSinceMs.reset();
}

void LinkTally::note(std::deque<qint64> &times, qint64 nowMs)
{
    times.push_back(nowMs);
    // Times at or before now minus the window are dropped. With now = 400000, a time of 100000
    // goes and 100001 stays.
    while (!times.empty() && times.front() <= nowMs - kWindowMs)
        times.pop_front();
}

int LinkTally::countSince(const std::deque<qint64> &times, qint64 fromMs)
{
    // upper_bound needs the times in rising order, which monotonic times give. It counts only
    // times strictly after fromMs, which matches the pruning in note.
    return int(times.end() - std::upper_bound(times.begin(), times.end(), fromMs));
}

void LinkTally::requestSent(qint64 nowMs)
{
    note(m_requests, nowMs);
}

void LinkTally::frameReceived(qint64 nowMs, QByteArrayView frame)
{
    if (isAcceptedAnswer(frame)) {
        note(m_answers, nowMs);
        m_lastAnswerAtMs = nowMs;
    } else {
        note(m_rejected, nowMs);
    }
}

void LinkTally::piecesJoined(qint64 nowMs, int answersJoined, int piecesDropped)
{
    for (int i = 0; i < answersJoined; ++i)
        note(m_joined, nowMs);
    for (int i = 0; i < piecesDropped; ++i)
        note(m_piecesDropped, nowMs);
}

void LinkTally::rssiRead(qint64 nowMs, int dbm)
{
    if (dbm == 0)
        return;
    m_rssi = dbm;
    m_rssiAtMs = nowMs;
}

LinkFigures LinkTally::figures(qint64 nowMs) const
{
    LinkFigures f;
    // Order decides the state: adapter off wins over everything, and a NotAnswering verdict wins
    // over a connect that is under way.
    if (!m_adapterOn)
        f.state = LinkState::AdapterOff;
    else if (m_linked)
        f.state = m_health == BleManager::LinkHealth::WaitingForAnswer ? LinkState::WaitingForAnswer
                                                                       : LinkState::Connected;
    else if (m_health == BleManager::LinkHealth::NotAnswering)
        f.state = LinkState::NotAnswering;
    else if (m_connecting)
        f.state = LinkState::Connecting;
    else if (m_outageSinceMs)
        f.state = LinkState::Lost;
    else
        f.state = LinkState::Disconnected;

    if (m_linked) {
        if (m_uuidGroup > 0)
            f.uuidGroup = m_uuidGroup;
        f.payloadSize = m_payloadSize;
    }
    if (m_rssi) {
        f.rssi = m_rssi;
        f.rssiAgeMs = nowMs - m_rssiAtMs;
    }
    if (m_lastAnswerAtMs)
        f.lastAnswerAgeMs = nowMs - *m_lastAnswerAtMs;
    const qint64 windowStart = nowMs - kWindowMs;
    f.requests = countSince(m_requests, windowStart);
    f.answers = countSince(m_answers, windowStart);
    f.rejected = countSince(m_rejected, windowStart);
    f.joined = countSince(m_joined, windowStart);
    f.piecesDropped = countSince(m_piecesDropped, windowStart);
    f.reconnects = m_reconnects;
    f.longestOutageMs = m_longestOutageMs;
    // An outage still running counts too. With a start at 10000, now at 25000 and a longest of
    // 8000, the result is 15000.
    if (m_outageSinceMs)
        f.longestOutageMs = std::max(f.longestOutageMs, nowMs - *m_outageSinceMs);
    return f;
}
