#include "virtual_time_driver.h"

#include "sim/virtual_clock.h"

using namespace std::chrono_literals;

namespace {

constexpr auto kStep = 10ms;

} // namespace

VirtualTimeDriver::VirtualTimeDriver(VirtualClock &clock) : m_clock(clock)
{
    // A zero-interval timer fires once the loop has handled everything else that is pending.
    m_idle.setInterval(0);
    connect(&m_idle, &QTimer::timeout, this, [this] { m_clock.advance(kStep); });
    m_idle.start();
}
