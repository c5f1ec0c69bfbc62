/*
 * Turns status readings and link events into raised and cleared alarm events. Each watched
 * quantity (the protection bits, every cell's voltage high and low, the cell spread, the MOS
 * temperature, each temperature sensor high and low, and low state of charge) keeps an Episode.
 * step() flips an Episode only after its condition has held for the minimum duration, and watch()
 * builds that condition from a limit, a direction and a hysteresis. Link loss is timed apart from
 * this: onLinkUp, onLinkDown, setPolling and linkAnswered move timestamps, onTime raises LinkLost
 * once nextDeadline has passed, and the next reading clears it.
 */
#include "alarm_engine.h"

#include "alarm_units.h"
#include "core/l10n/number_format.h"
#include "core/l10n/strings.h"
#include "core/parser/bms_parser.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

// Values as the texts show them: volts to the millivolt, degrees and percent to one decimal.
double alarmVolts(int units)
{
    // Rounded to the millivolt: 36549 gives round(3654.9) = 3655, then 3.655.
    return std::round(units / 10.0) / 1000.0;
}

double alarmDegrees(int units)
{
    // Not rounded, unlike the volt and percent values.
    return units / AlarmUnits::perCelsius;
}

double alarmPercent(int units)
{
    // Rounded to one decimal: 8765 gives round(876.5) = 877, then 87.7.
    return std::round(units / 10.0) / 10.0;
}

QString alarmVoltsText(int units)
{
    return formatFixed(units / AlarmUnits::perVolt, 3);
}

QString alarmDegreesText(int units)
{
    return formatFixed(alarmDegrees(units), 1);
}

QString alarmPercentText(int units)
{
    return formatFixed(units / AlarmUnits::perPercent, 1);
}

QString alarmSecondsText(std::chrono::milliseconds duration)
{
    // Truncates to whole seconds: 1500 ms gives "1".
    return QString::number(std::chrono::duration_cast<std::chrono::seconds>(duration).count());
}

QString alarmLevel3Text(std::uint16_t bits)
{
    // High byte first, read by _parseLv3 from offset 0: 0x0102 becomes {0x01, 0x02}.
    const char bytes[2] = {char(bits >> 8), char(bits & 0xFF)};
    return BmsParser::_parseLv3(QByteArrayView(bytes, 2), 0);
}

QString alarmProtectionText(const AlarmReading &r)
{
    const S &s = S::current();
    // Only levels with a bit set are listed; watchProtection builds this text only when at least
    // one is.
    QStringList parts;
    if (r.protection1)
        parts << s.alarmProtectionLevel.arg(s.level1, BmsParser::_protBits(r.protection1, false));
    if (r.protection2)
        parts << s.alarmProtectionLevel.arg(s.level2, BmsParser::_protBits(r.protection2, true));
    if (r.protection3)
        parts << s.alarmProtectionLevel.arg(s.level3, alarmLevel3Text(r.protection3));
    return s.alarmProtection.arg(parts.join(s.alarmProtectionSeparator));
}

} // namespace

// Starts with limits from the settings alone, with no device registers, and converts each
// hysteresis into the same units as the readings.
AlarmEngine::AlarmEngine(AlarmSettings settings)
    : m_settings(std::move(settings)), m_limits(alarmLimits(m_settings, {})),
      m_voltageHysteresis(AlarmUnits::of(m_settings.voltageHysteresisV, AlarmUnits::perVolt)),
      m_temperatureHysteresis(AlarmUnits::of(m_settings.temperatureHysteresisC, AlarmUnits::perCelsius)),
      m_socHysteresis(AlarmUnits::of(m_settings.socHysteresisPercent, AlarmUnits::perPercent))
{}

// The same id keeps all state; a new id rebuilds the engine from the same settings, dropping
// episodes, link timestamps and register-derived limits until setParameters is called again.
void AlarmEngine::setDevice(const QString &id)
{
    if (id == m_device)
        return;
    const AlarmSettings settings = m_settings;
    *this = AlarmEngine(settings);
    // Set after the assignment, which would otherwise wipe it.
    m_device = id;
}

void AlarmEngine::setParameters(const QList<std::uint16_t> &registers)
{
    m_limits = alarmLimits(m_settings, registers);
}

// Fills only the fields every event shares; callers add value, threshold, text and the cell or
// sensor number.
AlarmEvent AlarmEngine::event(qint64 nowMs, AlarmKind kind, AlarmState state) const
{
    AlarmEvent e;
    e.timeMs = nowMs;
    e.device = m_device;
    e.kind = kind;
    e.state = state;
    return e;
}

// Raised once `beyond` has held for `duration`, cleared once `back` has; anything else restarts the wait.
std::optional<AlarmState> AlarmEngine::step(Episode &episode, bool beyond, bool back, qint64 nowMs,
                                            std::chrono::milliseconds duration) const
{
    // A raised episode waits for "back", an unraised one for "beyond"; a reading that is neither,
    // inside the hysteresis band, restarts the wait.
    const bool moving = episode.raised ? back : beyond;
    if (!moving) {
        episode.movingSince.reset();
        return std::nullopt;
    }
    if (!episode.movingSince)
        episode.movingSince = nowMs;
    // With a duration of 3000 and the move starting at 1000, a reading at 3500 gives nothing and
    // one at 4000 flips the episode; a zero duration flips on the first reading.
    if (nowMs - *episode.movingSince < duration.count())
        return std::nullopt;
    // Cleared so the move the other way starts its own wait.
    episode.movingSince.reset();
    episode.raised = !episode.raised;
    return episode.raised ? AlarmState::Raised : AlarmState::Cleared;
}

template <typename MakeEvent>
void AlarmEngine::watch(QList<AlarmEvent> &events, Episode &episode, int value, std::optional<int> limit,
                        Direction direction, int hysteresis, qint64 nowMs, MakeEvent makeEvent) const
{
    // Without a limit the pending wait is dropped, while the raised state is kept as it was.
    if (!limit) {
        episode.movingSince.reset();
        return;
    }
    const bool above = direction == Direction::Above;
    const bool beyond = above ? value > *limit : value < *limit;
    // Above a limit of 100 with hysteresis 5: beyond above 100, back at 95 or less, and 97 is
    // neither.
    const bool back = above ? value <= *limit - hysteresis : value >= *limit + hysteresis;
    if (const std::optional<AlarmState> state =
            step(episode, beyond, back, nowMs, m_settings.minimumDuration))
        events.append(makeEvent(*state, *limit));
}

QList<AlarmEvent> AlarmEngine::onReading(qint64 nowMs, const AlarmReading &reading)
{
    QList<AlarmEvent> events;
    // Every reading counts as an answer, and it runs first so that a link-restored event comes
    // before this reading's other alarms in the list.
    linkAnswered(events, nowMs);
    watchProtection(events, reading, nowMs);
    watchCells(events, reading, nowMs);
    watchTemperatures(events, reading, nowMs);
    watch(events, m_socLow, reading.soc, m_limits.socLow, Direction::Below, m_socHysteresis, nowMs,
          [&](AlarmState state, int limit) {
              const S &s = S::current();
              AlarmEvent e = event(nowMs, AlarmKind::LowSoc, state);
              e.value = alarmPercent(reading.soc);
              e.threshold = alarmPercent(limit);
              e.text = state == AlarmState::Raised
                           ? s.alarmSocLow.arg(alarmPercentText(reading.soc), alarmPercentText(limit))
                           : s.alarmSocBack.arg(alarmPercentText(reading.soc));
              return e;
          });
    return events;
}

void AlarmEngine::watchProtection(QList<AlarmEvent> &events, const AlarmReading &reading, qint64 nowMs)
{
    if (!m_settings[AlarmKind::Protection].enabled)
        return;
    const bool any = reading.protection1 || reading.protection2 || reading.protection3;
    // Zero duration: raised on the first reading with any bit set, cleared on the first with none.
    if (const std::optional<AlarmState> state = step(m_protection, any, !any, nowMs, {})) {
        AlarmEvent e = event(nowMs, AlarmKind::Protection, *state);
        e.text =
            *state == AlarmState::Raised ? alarmProtectionText(reading) : S::current().alarmProtectionOver;
        events.append(e);
    }
}

void AlarmEngine::watchCells(QList<AlarmEvent> &events, const AlarmReading &reading, qint64 nowMs)
{
    const QList<int> &cells = reading.cellVoltages;
    if (cells.isEmpty())
        return;
    const std::size_t count = std::size_t(cells.size());
    // The vectors only grow, so episodes of cells missing from a shorter reading keep their state
    // untouched.
    if (m_cellHigh.size() < count) {
        m_cellHigh.resize(count);
        m_cellLow.resize(count);
    }
    for (std::size_t i = 0; i < count; ++i) {
        const int v = cells[qsizetype(i)];
        const auto cellEvent = [&](AlarmKind kind, const QString &raisedText) {
            return [&, kind, raised = &raisedText](AlarmState state, int limit) {
                AlarmEvent e = event(nowMs, kind, state);
                // Cells are numbered from 1 in events and texts.
                e.cell = int(i) + 1;
                e.value = alarmVolts(v);
                e.threshold = alarmVolts(limit);
                e.text = state == AlarmState::Raised
                             ? raised->arg(QString::number(i + 1), alarmVoltsText(v), alarmVoltsText(limit))
                             : S::current().alarmCellBack.arg(QString::number(i + 1), alarmVoltsText(v));
                return e;
            };
        };
        const S &s = S::current();
        watch(events, m_cellHigh[i], v, m_limits.cellHigh, Direction::Above, m_voltageHysteresis, nowMs,
              cellEvent(AlarmKind::CellOverVoltage, s.alarmCellHigh));
        watch(events, m_cellLow[i], v, m_limits.cellLow, Direction::Below, m_voltageHysteresis, nowMs,
              cellEvent(AlarmKind::CellUnderVoltage, s.alarmCellLow));
    }
    // A spread needs at least two cells.
    if (cells.size() < 2)
        return;
    const auto [lowest, highest] = std::minmax_element(cells.cbegin(), cells.cend());
    // Cells of 33000, 33500 and 32800 give 33500 - 32800 = 700.
    const int spread = *highest - *lowest;
    watch(events, m_spread, spread, m_limits.spread, Direction::Above, m_voltageHysteresis, nowMs,
          [&](AlarmState state, int limit) {
              const S &s = S::current();
              AlarmEvent e = event(nowMs, AlarmKind::CellSpread, state);
              e.value = alarmVolts(spread);
              e.threshold = alarmVolts(limit);
              e.text = state == AlarmState::Raised
                           ? s.alarmSpreadHigh.arg(alarmVoltsText(spread), alarmVoltsText(limit))
                           : s.alarmSpreadBack.arg(alarmVoltsText(spread));
              return e;
          });
}

void AlarmEngine::watchTemperatures(QList<AlarmEvent> &events, const AlarmReading &reading, qint64 nowMs)
{
    // Watched only when the reading carries it; it is always sensor 1.
    if (reading.mosTemperature) {
        const int t = *reading.mosTemperature;
        watch(events, m_mosHigh, t, m_limits.mosTemperatureHigh, Direction::Above, m_temperatureHysteresis,
              nowMs, [&](AlarmState state, int limit) {
                  const S &s = S::current();
                  AlarmEvent e = event(nowMs, AlarmKind::MosOverTemperature, state);
                  e.sensor = 1;
                  e.value = alarmDegrees(t);
                  e.threshold = alarmDegrees(limit);
                  e.text = state == AlarmState::Raised
                               ? s.alarmMosHigh.arg(alarmDegreesText(t), alarmDegreesText(limit))
                               : s.alarmMosBack.arg(alarmDegreesText(t));
                  return e;
              });
    }
    const QList<int> &sensors = reading.cellTemperatures;
    const std::size_t count = std::size_t(sensors.size());
    if (m_temperatureHigh.size() < count) {
        m_temperatureHigh.resize(count);
        m_temperatureLow.resize(count);
    }
    for (std::size_t i = 0; i < count; ++i) {
        const int t = sensors[qsizetype(i)];
        // The first cell sensor is therefore number 2.
        const int slot = int(i) + 2; // after the MOS sensor, as the detail page numbers them
        const auto sensorEvent = [&](AlarmKind kind, const QString &raisedText) {
            return [&, kind, raised = &raisedText](AlarmState state, int limit) {
                AlarmEvent e = event(nowMs, kind, state);
                e.sensor = slot;
                e.value = alarmDegrees(t);
                e.threshold = alarmDegrees(limit);
                e.text =
                    state == AlarmState::Raised
                        ? raised->arg(QString::number(slot), alarmDegreesText(t), alarmDegreesText(limit))
                        : S::current().alarmTemperatureBack.arg(QString::number(slot), alarmDegreesText(t));
                return e;
            };
        };
        const S &s = S::current();
        watch(events, m_temperatureHigh[i], t, m_limits.cellTemperatureHigh, Direction::Above,
              m_temperatureHysteresis, nowMs,
              sensorEvent(AlarmKind::CellOverTemperature, s.alarmTemperatureHigh));
        watch(events, m_temperatureLow[i], t, m_limits.cellTemperatureLow, Direction::Below,
              m_temperatureHysteresis, nowMs,
              sensorEvent(AlarmKind::CellUnderTemperature, s.alarmTemperatureLow));
    }
}

void AlarmEngine::linkAnswered(QList<AlarmEvent> &events, qint64 nowMs)
{
    // An answer restarts the no-answer wait and cancels any pending drop wait.
    m_awaitingAnswerSince = nowMs;
    m_droppedAt.reset();
    if (!m_linkLost)
        return;
    m_linkLost = false;
    // A cleared event comes only when a LinkLost was raised before.
    AlarmEvent e = event(nowMs, AlarmKind::LinkLost, AlarmState::Cleared);
    e.text = S::current().alarmLinkRestored;
    events.append(e);
}

void AlarmEngine::onLinkUp(qint64 nowMs)
{
    // The no-answer wait starts from the moment the link comes up.
    m_linked = true;
    m_awaitingAnswerSince = nowMs;
}

bool AlarmEngine::onLinkDown(qint64 nowMs, bool byUser)
{
    m_linked = false;
    // With no readings coming, every episode's wait stops.
    stopMoving();
    // A disconnect by the user starts no drop timing; the return tells whether a raised LinkLost
    // was dropped, with no cleared event made for it.
    if (byUser)
        return onUserLetGo();
    // Repeated downs keep the first drop time, so they do not push the deadline back.
    if (!m_droppedAt)
        m_droppedAt = nowMs;
    return false;
}

bool AlarmEngine::onUserLetGo()
{
    m_droppedAt.reset();
    return std::exchange(m_linkLost, false);
}

void AlarmEngine::setPolling(qint64 nowMs, bool polling)
{
    // Only the switch to polling restarts the wait; a repeated true leaves the deadline where it
    // is.
    if (polling && !m_polling)
        m_awaitingAnswerSince = nowMs;
    m_polling = polling;
}

// Without readings, no value can be known to have stayed where it was.
void AlarmEngine::stopMoving()
{
    for (std::vector<Episode> *episodes : {&m_cellHigh, &m_cellLow, &m_temperatureHigh, &m_temperatureLow}) {
        for (Episode &episode : *episodes)
            episode.movingSince.reset();
    }
    for (Episode *episode : {&m_spread, &m_mosHigh, &m_socLow, &m_protection})
        episode->movingSince.reset();
}

std::optional<qint64> AlarmEngine::nextDeadline() const
{
    // No deadline while a loss is already raised, so each loss is raised once, or while the kind
    // is disabled.
    if (m_linkLost || !m_settings[AlarmKind::LinkLost].enabled)
        return std::nullopt;
    std::optional<qint64> deadline;
    if (m_droppedAt)
        deadline = *m_droppedAt + kDropLimit.count();
    // The no-answer deadline counts only while linked and polling; when both deadlines exist, the
    // earlier one wins.
    if (m_linked && m_polling) {
        const qint64 unanswered = m_awaitingAnswerSince + kNoAnswerLimit.count();
        deadline = deadline ? std::min(*deadline, unanswered) : unanswered;
    }
    return deadline;
}

QList<AlarmEvent> AlarmEngine::onTime(qint64 nowMs)
{
    QList<AlarmEvent> events;
    const std::optional<qint64> deadline = nextDeadline();
    if (!deadline || nowMs < *deadline)
        return events;
    m_linkLost = true;
    // A drop is blamed when its limit has elapsed, even if the no-answer limit has passed too;
    // otherwise the silence is.
    const bool dropped = m_droppedAt && nowMs - *m_droppedAt >= kDropLimit.count();
    const std::chrono::milliseconds limit = dropped ? kDropLimit : kNoAnswerLimit;
    const qint64 since = dropped ? *m_droppedAt : m_awaitingAnswerSince;
    const S &s = S::current();
    AlarmEvent e = event(nowMs, AlarmKind::LinkLost, AlarmState::Raised);
    // Seconds since the wait began: from 2000 to 32500 gives 30.5.
    e.value = double(nowMs - since) / 1000;
    e.threshold = double(std::chrono::duration_cast<std::chrono::seconds>(limit).count());
    e.text = (dropped ? s.alarmLinkDown : s.alarmNoAnswer).arg(alarmSecondsText(limit));
    events.append(e);
    return events;
}
