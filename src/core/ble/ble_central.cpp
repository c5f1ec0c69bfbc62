#include "ble_central.h"

QString adapterStateName(AdapterState state)
{
    switch (state) {
    case AdapterState::Unknown:
        return QStringLiteral("unknown");
    case AdapterState::Unavailable:
        return QStringLiteral("unavailable");
    case AdapterState::Unauthorized:
        return QStringLiteral("unauthorized");
    case AdapterState::Off:
        return QStringLiteral("off");
    case AdapterState::TurningOn:
        return QStringLiteral("turningOn");
    case AdapterState::On:
        return QStringLiteral("on");
    case AdapterState::TurningOff:
        return QStringLiteral("turningOff");
    }
    return QStringLiteral("unknown");
}

QString notFoundError(const QString &id)
{
    return QStringLiteral("%1 was not found").arg(id);
}

bool isNotFoundError(const QString &message, const QString &id)
{
    return message.contains(notFoundError(id));
}
