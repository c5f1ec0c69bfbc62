#pragma once

#include <QList>
#include <QString>
#include <chrono>
#include <optional>

// One serial-bridge profile: the service and its write and notify characteristics.
struct UuidGroup
{
    QString serviceUuid;
    QString writeUuid;
    QString notifyUuid;
};

// The supported bridges, in the order they are tried. Groups 1 and 2 are the same 16-bit bridge in
// full and short form, so it matches however the client writes its UUIDs.
extern const QList<UuidGroup> uuidGroups;

struct GattServiceInfo;

// One group whose service was found: that service and the characteristics it offered for the group.
struct GroupCandidate
{
    int groupIndex = -1;
    const GattServiceInfo *service = nullptr;
    std::optional<QString> writeUuid;
    std::optional<QString> notifyUuid;

    bool usable() const { return writeUuid && notifyUuid; }
};

// Which boards are offered, how they are recognised, and the link's fixed timings.
namespace BleConfig {

using namespace std::chrono_literals;

inline constexpr std::chrono::milliseconds scanDuration = 10s;
inline constexpr std::chrono::milliseconds connectTimeout = 10s;
inline constexpr int defaultPayloadSize = 20;
inline constexpr int mtuOverhead = 3;
inline constexpr std::chrono::milliseconds notificationRetryDelay = 1s;
// On a link whose notifications were refused: how long after the first frame sent a valid answer may
// take before the board counts as not answering.
inline constexpr std::chrono::milliseconds answerDeadline = 10s;
inline constexpr std::chrono::milliseconds rssiPeriod = 3s;

// A scan result is offered when its name contains "V", "HL" or "NB" (case-sensitive).
bool isValidDevice(const QString &name);

// UUID texts compare lower-cased; a service matches when it equals or contains the group's text,
// a characteristic when it contains it.
bool serviceMatches(const QString &reported, const QString &groupUuid);
bool characteristicMatches(const QString &reported, const QString &groupUuid);

// Tries the groups in order against the services in the client's order: per group only the first
// matching service is examined. Gives every examined candidate; the last one is the choice when usable.
QList<GroupCandidate> examineGroups(const QList<GattServiceInfo> &services);

} // namespace BleConfig
