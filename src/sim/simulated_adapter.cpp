/*
 * Offers a single simulated adapter, hci0, and checks a requested adapter against it with the
 * shared adapter-choice helpers.
 */
#include "simulated_adapter.h"

BluetoothAdapter simulatedAdapter()
{
    return {QStringLiteral("hci0"), QStringLiteral("C0:FF:EE:00:00:00")};
}

QString simulatedAdapterProblem(const std::optional<QString> &wanted)
{
    if (!wanted || findAdapter({simulatedAdapter()}, *wanted))
        return {};
    return unknownAdapterMessage(*wanted, {simulatedAdapter()});
}
