#pragma once

#include <QString>

// The GATT layout of the serial bridge the fake device carries: the serial service with its write and
// notify characteristics, as lower-case 128-bit UUID texts (BlueZ's form).
struct BridgeProfile
{
    QString serviceUuid;
    QString writeUuid;
    QString notifyUuid;

    // Group 1 (16-bit FFF0/FFF2/FFF1), 3 (55535343...) or 4 (6E400001...); an invalid (empty) profile
    // for any other number.
    static BridgeProfile forGroup(int group);
    bool isValid() const { return !serviceUuid.isEmpty(); }
};
