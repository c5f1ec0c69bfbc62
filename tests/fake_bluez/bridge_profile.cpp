/*
 * Maps a bridge group number to the UUID texts of the fake device's serial service. Groups 1, 3
 * and 4 are known, and any other number gives an empty profile whose isValid() is false. Each
 * brace list fills serviceUuid, writeUuid and notifyUuid in that declaration order, so swapping
 * the last two would swap write and notify.
 */
#include "bridge_profile.h"

BridgeProfile BridgeProfile::forGroup(int group)
{
    switch (group) {
    case 1:
        return {QStringLiteral("0000fff0-0000-1000-8000-00805f9b34fb"),
                QStringLiteral("0000fff2-0000-1000-8000-00805f9b34fb"),
                QStringLiteral("0000fff1-0000-1000-8000-00805f9b34fb")};
    case 3:
        return {QStringLiteral("55535343-fe7d-4ae5-8fa9-9fafd205e455"),
                QStringLiteral("49535343-8841-43f4-a8d4-ecbe34729bb3"),
                QStringLiteral("49535343-1e4d-4bd9-ba61-23c647249616")};
    case 4:
        return {QStringLiteral("6e400001-b5a3-f393-e0a9-e50e24dcca9e"),
                QStringLiteral("6e400003-b5a3-f393-e0a9-e50e24dcca9e"),
                QStringLiteral("6e400002-b5a3-f393-e0a9-e50e24dcca9e")};
    default:
        return {};
    }
}
