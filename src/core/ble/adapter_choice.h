#pragma once

#include <QList>
#include <QString>
#include <optional>

// A Bluetooth adapter of the machine: the system's name for it (hci0, hci1...) and its address.
struct BluetoothAdapter
{
    QString name;
    QString address; // upper case

    bool operator==(const BluetoothAdapter &) const = default;
};

// "hci1 (00:1A:7D:DA:71:11)"; the address alone when the name is not known.
QString describeAdapter(const BluetoothAdapter &adapter);

// The adapter that `wanted` names, by name (hci1) or by address in either case; nullopt when none does.
std::optional<BluetoothAdapter> findAdapter(const QList<BluetoothAdapter> &present, const QString &wanted);

// Why `wanted` cannot be used, naming the adapters that are present, and what to do instead.
QString unknownAdapterMessage(const QString &wanted, const QList<BluetoothAdapter> &present);
