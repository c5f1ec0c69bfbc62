#include "recorded_history.h"

#include "core/history/history_sample.h"
#include "core/history/history_store.h"
#include "core/time/clock.h"
#include "sim/battery_model.h"

#include <QByteArray>

namespace {

// Named apart from the other sources' (they share unity batches).
constexpr qint64 kRecordedSecond = 1000;
constexpr qint64 kRecordedMinute = 60 * kRecordedSecond;
constexpr qint64 kRecordedHour = 60 * kRecordedMinute;
constexpr qint64 kRecordedDay = 24 * kRecordedHour;

// Time that the generator sets: the battery model reads it, nothing waits on it.
class RecordingClock : public Clock
{
public:
    explicit RecordingClock(qint64 startMs) : m_startMs(startMs), m_nowMs(startMs) {}

    QDateTime now() const override { return QDateTime::fromMSecsSinceEpoch(m_nowMs, Qt::UTC); }
    qint64 elapsedMs() const override { return m_nowMs - m_startMs; }
    ClockTimer *createTimer(QObject *) override { return nullptr; }
    void set(qint64 nowMs) { m_nowMs = nowMs; }

private:
    qint64 m_startMs;
    qint64 m_nowMs;
};

QByteArray recordedRegisterData(const QList<std::uint16_t> &registers)
{
    QByteArray data;
    data.reserve(registers.size() * 2);
    for (const std::uint16_t value : registers) {
        data.append(char(value >> 8));
        data.append(char(value & 0xFF));
    }
    return data;
}

} // namespace

RecordedHistory generateRecordedHistory(HistoryStore &store, const SimulationOptions &board, qint64 nowMs,
                                        int days)
{
    RecordedHistory recorded;
    if (days <= 0)
        return recorded;
    const qint64 end = nowMs / kRecordedSecond * kRecordedSecond - 10 * kRecordedMinute;
    // A minute inside the span of that many days, so the History page's span of a week holds a week.
    const qint64 start = nowMs / kRecordedSecond * kRecordedSecond - days * kRecordedDay + kRecordedMinute;
    const qint64 lostFrom = start + std::min<qint64>(2, days - 1) * kRecordedDay + 22 * kRecordedHour;
    const qint64 lostTo = lostFrom + 3 * kRecordedHour;
    const qint64 everySecondFrom = end - kRecordedHour;

    RecordingClock clock(start);
    const QList<std::uint16_t> parameters = defaultParameterRegisters(board.designCapacityDeciAh);
    BatteryModel battery(clock, board.seed, parameters);

    const auto event = [&](qint64 at, HistoryEvent::Kind kind) {
        store.addEvent(HistoryEvent{at, board.deviceId, kind, {}});
        ++recorded.events;
    };
    event(start, HistoryEvent::Kind::LinkUp);
    for (qint64 at = start; at < end;) {
        const bool lost = days > 1 && at >= lostFrom && at < lostTo;
        if (!lost) {
            const QByteArray data = recordedRegisterData(battery.statusRegisters());
            store.addSample(board.deviceId, board.deviceName, historySampleFrom(at, data));
            ++recorded.readings;
        }
        at += at >= everySecondFrom ? kRecordedSecond : kRecordedMinute;
        clock.set(at);
        // The store keeps at most an hour of readings per board waiting; commit well before that.
        if (recorded.readings % 1000 == 0)
            store.commit();
    }
    if (days > 1) {
        event(lostFrom, HistoryEvent::Kind::LinkLost);
        event(lostTo, HistoryEvent::Kind::Reconnected);
    }
    event(end, HistoryEvent::Kind::LinkLost);
    store.commit();
    return recorded;
}
