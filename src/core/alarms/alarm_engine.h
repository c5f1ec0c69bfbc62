#pragma once

#include "alarm_limits.h"
#include "alarm_reading.h"
#include "alarm_settings.h"
#include "alarm_types.h"

#include <QList>
#include <QString>
#include <chrono>
#include <optional>
#include <vector>

// Turns what happens to one board into alarm events: each status answer, its parameter block, the link
// going up and down, and time passing. It keeps no timers: every call is given the time (milliseconds on
// a monotonic clock; the events carry it) and nextDeadline() says when onTime() has something to decide.
//
// A value condition is raised once its value has stayed past its limit for the minimum duration, and
// cleared once it has stayed back past the limit by the hysteresis for as long: one raised and one cleared
// event per episode, nothing in between. Each cell and each temperature sensor has episodes of its own.
// A BMS protection (any level leaving "None") is raised and cleared at once. The link is lost when no
// valid status answer came for 10 s while linked and polled, or when a drop is not repaired by a valid
// answer within 30 s; the next valid answer clears it. Texts come from S::current() at the event.
class AlarmEngine
{
public:
    static constexpr std::chrono::milliseconds kNoAnswerLimit{10'000};
    static constexpr std::chrono::milliseconds kDropLimit{30'000};

    explicit AlarmEngine(AlarmSettings settings = {});

    const AlarmSettings &settings() const { return m_settings; }
    const AlarmLimits &limits() const { return m_limits; }
    const QString &device() const { return m_device; }

    // The board the events name. Another board starts afresh: no episodes, no parameters, no link.
    void setDevice(const QString &id);
    // The board's parameter block (77 registers); empty while it has not been read.
    void setParameters(const QList<std::uint16_t> &registers);

    QList<AlarmEvent> onReading(qint64 nowMs, const AlarmReading &reading);
    void onLinkUp(qint64 nowMs);
    // A drop the user asked for starts no link-lost wait and ends as onUserLetGo() does; returns whether
    // a raised link-lost episode ended that way.
    bool onLinkDown(qint64 nowMs, bool byUser);
    // The user let the link go (also when it was down already): no lost link is awaited any more, and a
    // raised link-lost episode ends without a "cleared" event, since nobody can tell that it is over.
    // Returns whether one ended.
    bool onUserLetGo();
    // While status reads are paused (the settings page reads parameters instead) no answer is awaited.
    void setPolling(qint64 nowMs, bool polling);
    QList<AlarmEvent> onTime(qint64 nowMs);
    // When onTime() would raise the link-lost alarm if nothing happens before; none when it would not.
    std::optional<qint64> nextDeadline() const;

private:
    // One watched value or state: raised or not, and since when it has been on its way to change.
    struct Episode
    {
        bool raised = false;
        std::optional<qint64> movingSince;
    };

    enum class Direction { Above, Below };

    std::optional<AlarmState> step(Episode &episode, bool beyond, bool back, qint64 nowMs,
                                   std::chrono::milliseconds duration) const;
    template <typename MakeEvent>
    void watch(QList<AlarmEvent> &events, Episode &episode, int value, std::optional<int> limit,
               Direction direction, int hysteresis, qint64 nowMs, MakeEvent makeEvent) const;
    void watchCells(QList<AlarmEvent> &events, const AlarmReading &reading, qint64 nowMs);
    void watchTemperatures(QList<AlarmEvent> &events, const AlarmReading &reading, qint64 nowMs);
    void watchProtection(QList<AlarmEvent> &events, const AlarmReading &reading, qint64 nowMs);
    void linkAnswered(QList<AlarmEvent> &events, qint64 nowMs);
    void stopMoving();
    AlarmEvent event(qint64 nowMs, AlarmKind kind, AlarmState state) const;

    AlarmSettings m_settings;
    AlarmLimits m_limits;
    int m_voltageHysteresis;
    int m_temperatureHysteresis;
    int m_socHysteresis;
    QString m_device;

    std::vector<Episode> m_cellHigh;
    std::vector<Episode> m_cellLow;
    std::vector<Episode> m_temperatureHigh; // per cell sensor
    std::vector<Episode> m_temperatureLow;
    Episode m_spread;
    Episode m_mosHigh;
    Episode m_socLow;
    Episode m_protection;

    bool m_linked = false;
    bool m_polling = true;
    qint64 m_awaitingAnswerSince = 0;
    std::optional<qint64> m_droppedAt;
    bool m_linkLost = false;
};
