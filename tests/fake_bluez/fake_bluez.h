#pragma once

#include "bridge_profile.h"
#include "dbus_object_tree.h"

#include <QDBusMessage>
#include <QMap>
#include <QObject>
#include <memory>
#include <optional>

class SystemClock;
class VirtualBms;

// What bluetoothd shows on the bus for one adapter (hci0, or hci1 beside an empty hci0 with
// `twoAdapters`) and the devices around it: the BMS's serial
// bridge, which can be linked and carries a GATT database, and any number of plain advertisers.
// Devices become known (Device1 objects) when they advertise during discovery, as with a real
// controller. Tests steer it through org.ohmtrail.FakeBluez.Control on /control.
class FakeBluez : public QObject
{
    Q_OBJECT

public:
    struct Options
    {
        BridgeProfile profile = BridgeProfile::forGroup(1);
        QString bridgeAddress = QStringLiteral("C0:FF:EE:00:00:01");
        QString bridgeName = QStringLiteral("PACK-V16-FAKE");
        // The devices are in range of hci1; hci0 is there too and hears nothing.
        bool twoAdapters = false;
    };

    FakeBluez(QDBusConnection bus, Options options, QObject *parent = nullptr);
    ~FakeBluez() override;

    // Registers the objects and takes the name org.bluez; false with a message on stderr on failure.
    bool start();

private:
    enum class ConnectBehaviour { Normal, Hang, Fail };

    struct Advertiser
    {
        QString name;
        qint16 rssi = -60;
        bool bridge = false;
    };

    void installAdapterMethods();
    void installDeviceMethods();
    void installGattMethods();
    void installControlMethods();

    void addAdapter();
    void addSpareAdapter();
    void setSpareDiscovering(const QDBusMessage &call, bool discovering);
    static QString adapterAddress(const QString &path);
    static QVariantMap adapterProperties(const QString &path, const QString &name, bool powered);
    void setAdapterPresent(bool present);
    void setPowered(bool powered);
    void startDiscovery(const QDBusMessage &call);
    void stopDiscovery(const QDBusMessage &call);
    void endDiscovery();
    void advertise();
    void removeDevice(const QString &address);

    void connectBridge(const QDBusMessage &call);
    void completeConnect();
    void dropBridgeLink();
    void failPendingConnect(const QString &reason);
    void addGattObjects();

    void writeToBridge(const QDBusMessage &call);
    void notifyAnswer(const QByteArray &frame);
    void startNotify(const QDBusMessage &call);
    void reset();

    QString devicePath(const QString &address) const;
    QString bridgePath() const { return devicePath(m_options.bridgeAddress); }
    QString notifyPath() const;
    QString writePath() const;
    bool bridgeLinked() const;

    QDBusConnection m_bus;
    Options m_options;
    DBusObjectTree m_tree;
    std::unique_ptr<SystemClock> m_clock;
    std::unique_ptr<VirtualBms> m_bms;
    QString m_adapterPath; // the adapter the devices are in range of

    QMap<QString, Advertiser> m_advertisers;
    bool m_powered = true;
    bool m_discovering = false;
    ConnectBehaviour m_connectBehaviour = ConnectBehaviour::Normal;
    std::optional<QDBusMessage> m_pendingConnect;
    bool m_refuseNotify = false;
    bool m_mtuVisible = true;
    int m_mtu = 247;
};
