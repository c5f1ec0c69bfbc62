/*
 * Records the linked board's history in the store. start subscribes to incoming data, link
 * changes, the keep-history setting, parameter writes and sent commands, and turns each into a
 * sample or an event. m_linkedBoard and m_lostBoard pair link-up and link-lost events, so a board
 * lost without the user comes back as Reconnected. One timer drives commits and switches to a
 * growing retry delay while commits fail, and a single-shot timer steps tier upkeep. stop halts
 * both timers and makes one last commit.
 */
#include "history_recorder.h"

#include "app_state.h"
#include "core/l10n/strings.h"
#include "core/modbus/modbus_cmd.h"
#include "core/parser/bms_parser.h"
#include "core/time/clock.h"
#include "parameter_writer.h"
#include "state_registry.h"

#include <QJsonArray>

namespace {

// Gives each write outcome a stable name for the event detail; an outcome outside the switch gives
// an empty string.
QString outcomeName(ParameterWriteResult::Outcome outcome)
{
    using Outcome = ParameterWriteResult::Outcome;
    switch (outcome) {
    case Outcome::Verified:
        return QStringLiteral("verified");
    case Outcome::NotConnected:
        return QStringLiteral("not-connected");
    case Outcome::SendFailed:
        return QStringLiteral("send-failed");
    case Outcome::Refused:
        return QStringLiteral("refused");
    case Outcome::NotTaken:
        return QStringLiteral("not-taken");
    case Outcome::ReadBackFailed:
        return QStringLiteral("read-back-failed");
    }
    return {};
}

// Null when there is no block (none was read before, or the read-back failed).
QJsonValue registersJson(const QList<std::uint16_t> &registers)
{
    if (registers.isEmpty())
        return QJsonValue::Null;
    QJsonArray array;
    for (const std::uint16_t value : registers)
        array.append(int(value));
    return array;
}

// Builds a parameter write's detail. The before, sent and after registers are each null when
// empty, and exceptionCode and error appear only when the write was refused or the error text is
// non-empty.
QJsonObject writeDetail(const QList<std::uint16_t> &before, const QList<std::uint16_t> &sent,
                        const ParameterWriteResult &result)
{
    QJsonObject detail{{QStringLiteral("before"), registersJson(before)},
                       {QStringLiteral("sent"), registersJson(sent)},
                       {QStringLiteral("after"), registersJson(result.held.value_or(QList<std::uint16_t>()))},
                       {QStringLiteral("outcome"), outcomeName(result.outcome)}};
    if (result.outcome == ParameterWriteResult::Outcome::Refused)
        detail.insert(QStringLiteral("exceptionCode"), int(result.exceptionCode));
    if (!result.error.isEmpty())
        detail.insert(QStringLiteral("error"), result.error);
    return detail;
}

} // namespace

HistoryRecorder::HistoryRecorder(AppState &state, HistoryStore &store, HistorySampleDecoder decode,
                                 Timing timing, QObject *parent)
    : QObject(parent), m_state(state), m_store(store), m_decode(decode), m_timing(timing),
      m_commitTimer(state.clock().createTimer(this)), m_thinTimer(state.clock().createTimer(this))
{
    m_thinTimer->setSingleShot(true);
    connect(m_commitTimer, &ClockTimer::timeout, this, &HistoryRecorder::commit);
    connect(m_thinTimer, &ClockTimer::timeout, this, &HistoryRecorder::thinStep);
}

HistoryRecorder::~HistoryRecorder()
{
    stop();
}

void HistoryRecorder::start()
{
    // Guards against a second start, which would connect every listener again and record each
    // event twice.
    if (m_started)
        return;
    m_started = true;
    m_state.dataStreamProvider().listen(this, [this](const auto &, const AsyncValue<QByteArray> &event) {
        if (event.hasValue())
            onData(event.data);
    });
    m_state.isConnectedProvider().listen(this, [this](bool, bool up) { onLinkChanged(up); });
    m_state.keepHistoryProvider().listen(this, [this](bool, bool keep) {
        if (!keep)
            commit(); // what was taken while it was on
    });
    connect(&m_state.parameterWriter(), &ParameterWriter::writeFinished, this,
            [this](const QString &board, const QList<std::uint16_t> &before, const QList<std::uint16_t> &sent,
                   const ParameterWriteResult &result) {
                record(HistoryEvent::Kind::ParameterWrite, board, writeDetail(before, sent, result));
            });
    connect(&m_state, &AppState::commandSent, this,
            [this](const QString &board, const QString &name, std::uint16_t value) {
                record(HistoryEvent::Kind::CommandSent, board,
                       {{QStringLiteral("command"), name}, {QStringLiteral("value"), int(value)}});
            });
    // A link that is already up counts from now.
    if (m_state.isConnectedProvider().value())
        onLinkChanged(true);
    m_commitTimer->start(m_timing.commitInterval);
    m_thinTimer->start(m_timing.thinStepPause);
    checkStore();
}

void HistoryRecorder::stop()
{
    if (!m_started || m_stopped)
        return;
    m_stopped = true;
    m_commitTimer->stop();
    m_thinTimer->stop();
    // Uses the longer final lock wait; commitWithin sees m_stopped already set and schedules no
    // retry.
    commitWithin(m_timing.lastLockWait);
}

bool HistoryRecorder::isRecording() const
{
    // Checked on every record, so turning the setting off or the store disabling itself drops
    // events from then on.
    return m_started && !m_stopped && m_state.keepHistoryProvider().value() && m_store.isEnabled();
}

void HistoryRecorder::recordAlarm(const AlarmEvent &event)
{
    // Alarms without a board are dropped, as every event is kept under a board.
    if (!isRecording() || event.device.isEmpty())
        return;
    m_store.addEvent(
        HistoryEvent{event.timeMs, event.device, HistoryEvent::Kind::Alarm, alarmEventToJson(event)});
}

void HistoryRecorder::endRecording()
{
    if (m_linkedBoard.isEmpty())
        return;
    // Clearing both boards means the link drop that follows finds no linked board, so neither a
    // LinkLost nor a later Reconnected is recorded.
    record(HistoryEvent::Kind::RecordingEnded, m_linkedBoard);
    m_linkedBoard.clear();
    m_lostBoard.clear();
}

void HistoryRecorder::onData(const QByteArray &frame)
{
    // A store that is off still counts what it could not keep.
    if (!m_started || m_stopped || !m_state.keepHistoryProvider().value() ||
        !m_state.isConnectedProvider().value())
        return;
    const std::optional<QByteArray> data = BmsParser::extractRegisterData(frame);
    if (!data || data->size() != kStatusBlockBytes)
        return;
    BleNotifier &link = m_state.bleNotifierProvider();
    const QString board = link.deviceId();
    if (board.isEmpty())
        return;
    m_store.addSample(board, link.deviceName(), m_decode(m_state.clock().now().toMSecsSinceEpoch(), *data));
}

void HistoryRecorder::onLinkChanged(bool up)
{
    if (up) {
        m_linkedBoard = m_state.bleNotifierProvider().deviceId();
        // Reconnected only for the board lost without the user: lost A then up A gives
        // Reconnected, while lost A then up B gives LinkUp.
        const bool reconnect = !m_lostBoard.isEmpty() && m_lostBoard == m_linkedBoard;
        m_lostBoard.clear();
        record(reconnect ? HistoryEvent::Kind::Reconnected : HistoryEvent::Kind::LinkUp, m_linkedBoard,
               {{QStringLiteral("name"), m_state.bleNotifierProvider().deviceName()}});
        return;
    }
    if (m_linkedBoard.isEmpty())
        return;
    const bool byUser = m_state.linkLetGoByUser();
    record(HistoryEvent::Kind::LinkLost, m_linkedBoard, {{QStringLiteral("byUser"), byUser}});
    // A drop the user asked for leaves no lost board, so the next link up is a plain LinkUp.
    m_lostBoard = byUser ? QString() : m_linkedBoard;
    m_linkedBoard.clear();
}

void HistoryRecorder::record(HistoryEvent::Kind kind, const QString &board, QJsonObject detail)
{
    if (!isRecording() || board.isEmpty())
        return;
    m_store.addEvent(HistoryEvent{m_state.clock().now().toMSecsSinceEpoch(), board, kind, std::move(detail)});
}

void HistoryRecorder::commit()
{
    commitWithin(m_timing.lockWait);
}

void HistoryRecorder::commitWithin(std::chrono::milliseconds lockWait)
{
    const bool written = m_store.commit(lockWait);
    checkStore();
    if (m_stopped)
        return;
    if (written) {
        // A success after busy retries zeroes the delay and re-arms the normal interval in place
        // of the retry delay the timer last had.
        if (std::exchange(m_busyRetry, std::chrono::milliseconds(0)) > std::chrono::milliseconds(0))
            m_commitTimer->start(m_timing.commitInterval);
        return;
    }
    // The retry delay doubles from the first up to the longest: with the defaults it runs 1, 2, 4,
    // 8, 16, 30, 30 s.
    m_busyRetry = m_busyRetry > std::chrono::milliseconds(0)
                      ? std::min(2 * m_busyRetry, m_timing.busyRetryLongest)
                      : m_timing.busyRetryFirst;
    m_commitTimer->start(m_busyRetry);
}

void HistoryRecorder::thinStep()
{
    if (m_stopped)
        return;
    bool more = false;
    if (m_store.isEnabled()) {
        more = m_store.thinStep(m_state.clock().now().toMSecsSinceEpoch());
        checkStore();
    }
    m_thinTimer->start(more ? m_timing.thinStepPause : m_timing.thinRoundPause);
}

void HistoryRecorder::checkStore()
{
    if (m_store.isEnabled() || m_problemTold)
        return;
    m_problemTold = true;
    emit storeProblem(joinSentences(m_store.problem(), S::current().historyMonitoringGoesOn));
}
