#pragma once

#include <QObject>
#include <chrono>
#include <functional>
#include <optional>

class Clock;
class ClockTimer;

// Paces the commands for one switch of a board so that it ends in the state asked for last, and switches
// at most once per kMinInterval. A command goes out at once when the switch is free: no write to the board
// under way and no switch within the interval. Otherwise it waits; a newer command replaces the waiting
// one, and the one waiting goes out as soon as the switch is free again.
class SwitchPacing : public QObject
{
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds kMinInterval{1000};

    // `writing`: whether a write to the board is under way (the board takes one at a time). `send`: start
    // writing the switch's new state.
    SwitchPacing(Clock &clock, std::function<bool()> writing, std::function<void(bool on)> send,
                 QObject *parent = nullptr);

    // A command for the switch: true when it went out at once, false when it waits.
    bool want(bool on);
    // A write to the board has ended: what waits may go now.
    void writeEnded();
    // Drops what waits (the board is gone).
    void forget();
    bool isWaiting() const { return m_waiting.has_value(); }

private:
    bool sendIfFree();

    Clock &m_clock;
    std::function<bool()> m_writing;
    std::function<void(bool)> m_send;
    ClockTimer *m_timer;
    std::optional<bool> m_waiting;
    std::optional<qint64> m_lastSentMs;
};
