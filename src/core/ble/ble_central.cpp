/*
 * Maps adapter states to log names and to the problem a user can act on, and builds and recognises
 * the connect error for an identifier no device has.
 */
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
    // Reached only for a value outside the listed enumerators.
    return QStringLiteral("unknown");
}

QString notFoundError(const QString &id)
{
    return QStringLiteral("%1 was not found").arg(id);
}

bool isNotFoundError(const QString &message, const QString &id)
{
    // Searches anywhere in the message rather than at its start, so the error is still recognised
    // when the text has been prefixed; the identifier must match exactly.
    return message.contains(notFoundError(id));
}

BluetoothProblem bluetoothProblem(AdapterState state, bool serviceRunning)
{
    // A stopped service hides the adapter state entirely, so it is reported first, whatever the
    // state says.
    if (!serviceRunning)
        return BluetoothProblem::NoService;
    switch (state) {
    case AdapterState::On:
        return BluetoothProblem::None;
    case AdapterState::Unavailable:
        return BluetoothProblem::NoAdapter;
    case AdapterState::Off:
    case AdapterState::TurningOff:
        return BluetoothProblem::AdapterOff;
    case AdapterState::Unknown:
    case AdapterState::Unauthorized:
    case AdapterState::TurningOn:
        // Unknown, Unauthorized and TurningOn give NotReady.
        break;
    }
    return BluetoothProblem::NotReady;
}
