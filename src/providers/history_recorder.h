#pragma once

#include "core/alarms/alarm_types.h"
#include "core/history/history_store.h"
#include "core/history/history_types.h"

#include <QByteArrayView>
#include <QObject>
#include <QString>
#include <chrono>

class AppState;
class ClockTimer;

// Turns the register data of one status answer into what the history keeps.
using HistorySampleDecoder = HistorySample (*)(qint64 timeMs, QByteArrayView data);

// Keeps what happens to the linked board in the history: every accepted status answer as a reading, and
// the events around it (link up, link lost, reconnected, parameter writes, remote commands). Rows are
// committed every few seconds and once more when the recorder stops; tier upkeep runs in small steps on
// the state's clock. A file locked by another writer is tried again after 1, 2, 4 ... up to 30 s, the
// readings waiting in the store meanwhile. Nothing is recorded while "Keep history" is off or the store
// has turned itself off.
class HistoryRecorder : public QObject
{
    Q_OBJECT

public:
    struct Timing
    {
        std::chrono::milliseconds commitInterval{5000};
        // Between two steps of tier upkeep while there is more to do, and between rounds when not.
        std::chrono::milliseconds thinStepPause{200};
        std::chrono::milliseconds thinRoundPause{10 * 60 * 1000};
        // How long a commit blocks for another writer's lock (real time), and the last one at stop().
        std::chrono::milliseconds lockWait = kHistoryLockWait;
        std::chrono::milliseconds lastLockWait{5000};
        std::chrono::milliseconds busyRetryFirst{1000};
        std::chrono::milliseconds busyRetryLongest{30000};
    };

    HistoryRecorder(AppState &state, HistoryStore &store, HistorySampleDecoder decode, Timing timing,
                    QObject *parent = nullptr);
    HistoryRecorder(AppState &state, HistoryStore &store, HistorySampleDecoder decode,
                    QObject *parent = nullptr)
        : HistoryRecorder(state, store, decode, Timing{}, parent)
    {}
    ~HistoryRecorder() override;

    // Starts listening, committing and the upkeep; reports a store that is already off. Called once.
    void start();
    // Commits what is buffered and stops; the destructor does the same.
    void stop();

    bool isRecording() const;

    // An alarm raised or cleared, kept as an event of its board at the event's time (detail:
    // alarmEventToJson).
    void recordAlarm(const AlarmEvent &event);

    // The program ends the recording while linked (a watch that printed its answers, an interrupt): kept
    // as the end of the recording, and the link closed after it is not kept as lost.
    void endRecording();

signals:
    // The store turned itself off (or was off from the start); told once, in the user's words, with
    // "Monitoring goes on.".
    void storeProblem(const QString &problem);

private:
    void onData(const QByteArray &frame);
    void onLinkChanged(bool up);
    void record(HistoryEvent::Kind kind, const QString &board, QJsonObject detail = {});
    void commit();
    void commitWithin(std::chrono::milliseconds lockWait);
    void thinStep();
    void checkStore();

    AppState &m_state;
    HistoryStore &m_store;
    HistorySampleDecoder m_decode;
    Timing m_timing;
    ClockTimer *m_commitTimer;
    ClockTimer *m_thinTimer;
    bool m_started = false;
    bool m_stopped = false;
    bool m_problemTold = false;
    std::chrono::milliseconds m_busyRetry{0}; // 0 while commits get the lock
    QString m_linkedBoard;
    // The board whose link was lost without the user asking: its next link up is a reconnect.
    QString m_lostBoard;
};
