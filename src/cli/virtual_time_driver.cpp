#include "virtual_time_driver.h"

#include "sim/virtual_clock.h"

namespace {

// Nothing on the virtual clock happens between two timers' deadlines, so an idle moment moves straight
// to the next one; without a running timer, time still moves on in steps of this.
constexpr qint64 kLongestStepMs = 1000;

} // namespace

VirtualTimeDriver::VirtualTimeDriver(VirtualClock &clock) : m_clock(clock)
{
    // A zero-interval timer fires once the loop has handled everything else that is pending.
    m_idle.setInterval(0);
    connect(&m_idle, &QTimer::timeout, this, [this] {
        const qint64 step = std::min(m_clock.msUntilNextTimer().value_or(kLongestStepMs), kLongestStepMs);
        m_clock.advance(std::chrono::milliseconds(step));
    });
    m_idle.start();
}
