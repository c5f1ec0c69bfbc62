/*
 * Writes the whole parameter block and decides truthfully how the write ended. The constructor's
 * listener watches the data stream for write answers and records either a refusal code or an echo
 * of the block's start. runWrite() sends, polls those two fields for a short while, then reads the
 * block back through the parameter reader and compares it with what was sent. write() wraps
 * runWrite() and reports every write that went out through writeFinished. recheck() repeats only
 * the read-back and the comparison.
 */
#include "parameter_writer.h"

#include "app_state.h"
#include "core/async/async.h"
#include "core/modbus/modbus_cmd.h"
#include "core/modbus/write_answer.h"
#include "core/time/clock.h"
#include "parameter_reader.h"

using namespace std::chrono_literals;

namespace {

// The board answers a write within a few hundred milliseconds; a bridge that swallows the answer must
// not hold the verification up for long, since the read-back tells the truth anyway.
constexpr auto kAnswerWait = 1500ms;
constexpr auto kAnswerPoll = 50ms;

} // namespace

ParameterWriter::ParameterWriter(AppState &state, QObject *parent) : QObject(parent), m_state(state)
{
    // Events without data and frames that do not parse as a write answer are ignored. A refusal is
    // recorded whatever register it names, but an echo counts only when it starts at
    // kParamBlockStart.
    m_state.dataStreamProvider().listen(this, [this](const auto &, const AsyncValue<QByteArray> &event) {
        if (!event.hasValue())
            return;
        const std::optional<WriteAnswer> answer = WriteAnswer::parse(event.data);
        if (!answer)
            return;
        if (answer->kind == WriteAnswer::Kind::Refused)
            m_refusal = answer->exceptionCode;
        else if (answer->start == kParamBlockStart)
            m_acknowledged = true;
    });
}

QFuture<ParameterWriteResult> ParameterWriter::write(QList<std::uint16_t> values)
{
    // The write-in-flight guard lives in the coroutine frame, so it covers the whole write,
    // read-back included. The board id and the held block are taken now, because the read-back
    // replaces the holder's block.
    const WriteInFlight busy(m_state, PollingPause::ParameterWrite);
    const QString board = m_state.bleNotifierProvider().deviceId();
    const std::optional<BmsParameters> &held = m_state.settingsProvider().state().parameters;
    const QList<std::uint16_t> before = held ? held->registers() : QList<std::uint16_t>();
    ParameterWriteResult result = co_await runWrite(values);
    // NotConnected is not reported, since nothing went out.
    if (result.outcome != ParameterWriteResult::Outcome::NotConnected)
        emit writeFinished(board, before, values, result);
    co_return result;
}

QFuture<ParameterWriteResult> ParameterWriter::runWrite(QList<std::uint16_t> values)
{
    ParameterWriteResult result;
    if (!m_state.isConnectedProvider().value()) {
        result.outcome = ParameterWriteResult::Outcome::NotConnected;
        co_return result;
    }
    // Cleared before sending, so an answer left over from an earlier write cannot end this wait.
    m_refusal.reset();
    m_acknowledged = false;
    try {
        co_await m_state.bleNotifierProvider().send(buildWriteParamCmd(values));
    } catch (const std::exception &e) {
        result.error = QString::fromUtf8(e.what());
    }
    if (!result.error.isEmpty()) {
        result.outcome = ParameterWriteResult::Outcome::SendFailed;
        co_return result;
    }
    // At most 1500 / 50 = 30 looks, ending early on a refusal or an echo. If neither arrives, the
    // read-back still decides the outcome.
    for (auto waited = 0ms; waited < kAnswerWait && !m_refusal && !m_acknowledged; waited += kAnswerPoll)
        co_await m_state.clock().delay(kAnswerPoll);
    // A snapshot taken before the read-back, so a refusal that arrives during the read-back does
    // not count for this write.
    const std::optional<std::uint8_t> refusal = m_refusal;

    // Read back also after a refusal, so that what the page shows is what the board holds.
    const BlockRead read = co_await readBlock();
    result.held = read.registers;
    // A refusal wins over whatever the read-back shows, but `held` is still filled so the page can
    // show what the board holds.
    if (refusal) {
        result.outcome = ParameterWriteResult::Outcome::Refused;
        result.exceptionCode = *refusal;
    } else if (!read.registers) {
        result.outcome = ParameterWriteResult::Outcome::ReadBackFailed;
        result.error = read.error;
    } else {
        // An empty list of differences between the values sent and the values read is the only way
        // to reach Verified.
        result.notTaken = parameterChanges(values, *read.registers);
        result.outcome = result.notTaken.isEmpty() ? ParameterWriteResult::Outcome::Verified
                                                   : ParameterWriteResult::Outcome::NotTaken;
    }
    co_return result;
}

QFuture<ParameterRecheck> ParameterWriter::recheck(QList<std::uint16_t> written)
{
    const BlockRead read = co_await readBlock();
    ParameterRecheck result;
    result.readOk = read.registers.has_value();
    result.error = read.error;
    // Filled only when the read got a block; `changedBack` then holds the registers that now
    // differ from what was written.
    if (read.registers)
        result.changedBack = parameterChanges(written, *read.registers);
    co_return result;
}

// A thrown failure from the read takes precedence as the error. Otherwise the holder's own error
// is used, such as the timeout message an asked read sets. A stale Data state without parameters
// gives no block and an empty error.
QFuture<ParameterWriter::BlockRead> ParameterWriter::readBlock()
{
    QString failure;
    try {
        co_await m_state.parameterReader().readAfterCurrent();
    } catch (const std::exception &e) {
        failure = QString::fromUtf8(e.what());
    }
    const ParameterState &state = m_state.settingsProvider().state();
    if (failure.isEmpty() && state.kind == ParameterState::Kind::Data && state.parameters)
        co_return BlockRead{state.parameters->registers(), {}};
    co_return BlockRead{std::nullopt, failure.isEmpty() ? state.error : failure};
}
