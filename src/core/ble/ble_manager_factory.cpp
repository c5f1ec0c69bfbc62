/*
 * Builds the BLE manager as a BleManagerImpl over the given central and clock.
 */
#include "ble_manager_factory.h"

#include "ble_manager_native.h"

std::unique_ptr<BleManager> createBleManager(BleCentral &central, Clock &clock)
{
    return std::make_unique<BleManagerImpl>(central, clock);
}
