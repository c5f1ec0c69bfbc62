#pragma once

#include "core/ble/adapter_choice.h"

#include <QString>
#include <optional>

// The one Bluetooth adapter of a simulated run, which every simulated board is in range of.
BluetoothAdapter simulatedAdapter();

// Empty when `wanted` is not given or names the simulated adapter (hci0 or its address); else why it
// cannot be used, naming the simulated adapter.
QString simulatedAdapterProblem(const std::optional<QString> &wanted);
