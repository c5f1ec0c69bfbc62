/*
 * Recognises the supported serial bridges among a device's GATT services. uuidGroups gives each
 * bridge's service, write and notify UUIDs; examineGroups walks them in order, takes the first
 * reported service matching each group, and records which of its characteristics match the write
 * and notify texts. The walk stops at the first group offering both, so the last candidate is the
 * choice only when usable.
 */
#include "ble_config.h"

#include "ble_central.h"

#include <algorithm>

const QList<UuidGroup> uuidGroups{
    {QStringLiteral("0000FFF0-0000-1000-8000-00805F9B34FB"),
     QStringLiteral("0000FFF2-0000-1000-8000-00805F9B34FB"),
     QStringLiteral("0000FFF1-0000-1000-8000-00805F9B34FB")},
    {QStringLiteral("FFF0"), QStringLiteral("FFF2"), QStringLiteral("FFF1")},
    {QStringLiteral("55535343-FE7D-4AE5-8FA9-9FAFD205E455"),
     QStringLiteral("49535343-8841-43F4-A8D4-ECBE34729BB3"),
     QStringLiteral("49535343-1E4D-4BD9-BA61-23C647249616")},
    // Written to 0003, notified on 0002: the reverse of what the numbering suggests.
    {QStringLiteral("6E400001-B5A3-F393-E0A9-E50E24DCCA9E"),
     QStringLiteral("6E400003-B5A3-F393-E0A9-E50E24DCCA9E"),
     QStringLiteral("6E400002-B5A3-F393-E0A9-E50E24DCCA9E")},
};

namespace BleConfig {

bool isValidDevice(const QString &name)
{
    // "V" is case-sensitive: "v1" alone is not offered, and an empty name never is.
    return name.contains(QLatin1Char('V')) || name.contains(QLatin1String("HL")) ||
           name.contains(QLatin1String("NB"));
}

bool serviceMatches(const QString &reported, const QString &groupUuid)
{
    // Containment on lower-cased text lets the short "fff0" also match a full
    // "0000fff0-0000-1000-8000-00805f9b34fb"; the full group is listed first, so it is tried
    // first.
    return reported.toLower().contains(groupUuid.toLower());
}

bool characteristicMatches(const QString &reported, const QString &groupUuid)
{
    return reported.toLower().contains(groupUuid.toLower());
}

QList<GroupCandidate> examineGroups(const QList<GattServiceInfo> &services)
{
    QList<GroupCandidate> examined;
    for (int g = 0; g < uuidGroups.size(); ++g) {
        const UuidGroup &group = uuidGroups[g];
        const auto service =
            std::find_if(services.cbegin(), services.cend(), [&group](const GattServiceInfo &s) {
                return serviceMatches(s.uuid, group.serviceUuid);
            });
        if (service == services.cend())
            continue;
        // The service pointer points into `services` and is only valid while that list lives
        // unchanged.
        GroupCandidate candidate{g, &*service, std::nullopt, std::nullopt};
        for (const QString &uuid : service->characteristicUuids) {
            // The first characteristic matching each role is kept; later matches for it are
            // ignored.
            if (!candidate.writeUuid && characteristicMatches(uuid, group.writeUuid))
                candidate.writeUuid = uuid;
            if (!candidate.notifyUuid && characteristicMatches(uuid, group.notifyUuid))
                candidate.notifyUuid = uuid;
        }
        examined.append(candidate);
        // Groups lacking a role stay in the list, and the search continues with the next group.
        if (candidate.usable())
            break;
    }
    return examined;
}

} // namespace BleConfig
