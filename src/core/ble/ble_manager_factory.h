#pragma once

#include <memory>

class BleCentral;
class BleManager;
class Clock;

// The one place that picks the manager implementation; the central decides real or simulated.
std::unique_ptr<BleManager> createBleManager(BleCentral &central, Clock &clock);
