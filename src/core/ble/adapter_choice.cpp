/*
 * Turns the machine's Bluetooth adapters into text for the user and picks the adapter a user
 * named. findAdapter takes the first present adapter whose name or address matches, and
 * unknownAdapterMessage lists every present adapter through describeAdapter. Names and addresses
 * pass through printableText before they enter any text.
 */
#include "adapter_choice.h"

#include "core/log/printable_text.h"

#include <QStringList>

QString describeAdapter(const BluetoothAdapter &adapter)
{
    if (adapter.name.isEmpty())
        return printableText(adapter.address);
    return QStringLiteral("%1 (%2)").arg(printableText(adapter.name), printableText(adapter.address));
}

std::optional<BluetoothAdapter> findAdapter(const QList<BluetoothAdapter> &present, const QString &wanted)
{
    for (const BluetoothAdapter &adapter : present) {
        // The name must match exactly, case included; the address ignores case, so
        // "00:1a:7d:da:71:11" finds "00:1A:7D:DA:71:11".
        if (adapter.name == wanted || adapter.address.compare(wanted, Qt::CaseInsensitive) == 0)
            return adapter;
    }
    return std::nullopt;
}

QString unknownAdapterMessage(const QString &wanted, const QList<BluetoothAdapter> &present)
{
    const QString head = QStringLiteral("there is no Bluetooth adapter %1").arg(printableText(wanted));
    // With no adapter at all, listing is pointless, so the message sends the user to the system's
    // Bluetooth service instead.
    if (present.isEmpty())
        return head + QStringLiteral(": no adapter present; plug one in, or check that bluetoothd sees it "
                                     "(bluetoothctl list)");
    QStringList names;
    for (const BluetoothAdapter &adapter : present)
        names << describeAdapter(adapter);
    return head + QStringLiteral("; the adapters present: %1; give --adapter one of them")
                      .arg(names.join(QStringLiteral(", ")));
}
