#pragma once

#include "core/ble/ble_central.h"

// The GATT table of the simulated board: generic services first, then the serial service of one bridge
// make, every UUID in the text form a client reports for that make.
struct SimulatedGatt
{
    QList<GattServiceInfo> services;
    // The serial service and its two characteristics; empty for a board without one.
    QString serialService;
    QString writeCharacteristic;
    QString notifyCharacteristic;
};

// uuidGroup 1..4 as the application numbers the bridges; any other number gives only unrelated
// services, among them a look-alike of group 3's service.
SimulatedGatt simulatedGatt(int uuidGroup, bool upperCase);
