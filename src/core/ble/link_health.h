#pragma once

#include "ble_manager.h"

#include <QByteArrayView>
#include <QString>
#include <deque>
#include <optional>

// What the link is doing, as the link panel and `status --json` name it.
enum class LinkState {
    AdapterOff,       // the Bluetooth adapter is off or gone
    Disconnected,     // no link, and none wanted (never linked, or the user ended it)
    Connecting,       // a connect is under way
    Connected,        // linked, and the board answers (or notifications are on)
    WaitingForAnswer, // linked, notifications refused, no answer yet
    NotAnswering,     // dropped because the board did not answer
    Lost,             // the link dropped without the user asking and is not back yet
};

// "adapter-off", "disconnected", "connecting", "connected", "waiting-for-answer", "not-answering", "lost".
QString linkStateName(LinkState state);

// The link's figures at one moment. Counts of requests, answers, rejected frames, joined answers and
// dropped pieces cover the last five minutes; reconnects and the longest outage cover the whole run.
struct LinkFigures
{
    LinkState state = LinkState::Disconnected;
    std::optional<int> uuidGroup;   // 1-based; while linked
    std::optional<int> payloadSize; // bytes per written chunk; while linked
    std::optional<int> rssi;        // dBm, the latest reading of this run
    std::optional<qint64> rssiAgeMs;
    std::optional<qint64> lastAnswerAgeMs; // since the latest accepted answer of this run
    int requests = 0;
    int answers = 0;
    int rejected = 0;
    int reconnects = 0;         // links that ended an outage
    qint64 longestOutageMs = 0; // an outage still going counts with its length so far
    int joined = 0;             // answers joined from several notifications
    int piecesDropped = 0;      // notifications gathered for an answer and then given up

    bool operator==(const LinkFigures &) const = default;
};

// Whether one notification is an answer the program takes: a read answer of the status or parameter
// block (function 0x03 with its byte count), a write echo (0x06, 0x10) or an exception answer, from the
// BMS's address. Anything else (another length, another function, pieces of a split answer, bytes of a
// confused bridge) is rejected.
bool isAcceptedAnswer(QByteArrayView frame);

// Adds up what happens on the link into LinkFigures. Plain bookkeeping: the caller says what happened
// and when (monotonic milliseconds), and asks for the figures at a moment of its choosing.
//
// An outage starts when a link drops without the user asking for it, and ends when a link comes up
// again (a reconnect) or when the user gives the link up.
class LinkTally
{
public:
    static constexpr qint64 kWindowMs = 5 * 60 * 1000;

    void setAdapterOn(bool on) { m_adapterOn = on; }
    void setConnecting(bool connecting) { m_connecting = connecting; }
    void setHealth(BleManager::LinkHealth health) { m_health = health; }

    void linkUp(qint64 nowMs, int uuidGroup, int payloadSize);
    void linkDown(qint64 nowMs, bool byUser);
    // The user no longer wants the link (disconnected by hand, or picked another board).
    void userGaveUp(qint64 nowMs);

    void requestSent(qint64 nowMs);
    void frameReceived(qint64 nowMs, QByteArrayView frame);
    void piecesJoined(qint64 nowMs, int answersJoined, int piecesDropped);
    // A reading of 0 means none could be taken and is ignored.
    void rssiRead(qint64 nowMs, int dbm);

    LinkFigures figures(qint64 nowMs) const;

private:
    static void note(std::deque<qint64> &times, qint64 nowMs);
    static int countSince(const std::deque<qint64> &times, qint64 fromMs);
    void endOutage(qint64 nowMs);

    bool m_adapterOn = true;
    bool m_connecting = false;
    BleManager::LinkHealth m_health = BleManager::LinkHealth::Working;
    bool m_linked = false;
    int m_uuidGroup = 0;
    int m_payloadSize = 0;
    std::optional<qint64> m_outageSinceMs;
    qint64 m_longestOutageMs = 0;
    int m_reconnects = 0;
    std::optional<int> m_rssi;
    qint64 m_rssiAtMs = 0;
    std::optional<qint64> m_lastAnswerAtMs;
    std::deque<qint64> m_requests;
    std::deque<qint64> m_answers;
    std::deque<qint64> m_rejected;
    std::deque<qint64> m_joined;
    std::deque<qint64> m_piecesDropped;
};
