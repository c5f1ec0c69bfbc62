#include "qt_ble_central_locator.h"

#include "core/async/async.h"
#include "qt_ble_central_bluez.h"

#include <QBluetoothAddress>
#include <QBluetoothDeviceDiscoveryAgent>

QtBleDeviceLocator::QtBleDeviceLocator(QDBusConnection bus, QString address,
                                       std::optional<BluetoothAdapter> adapter, QObject *parent)
    : QObject(parent), m_bus(std::move(bus)), m_address(std::move(address)), m_adapter(std::move(adapter))
{}

// Qt counts discovery interest per adapter process-wide; an agent deleted while active never gives
// its share back, so it is stopped first.
QtBleDeviceLocator::~QtBleDeviceLocator()
{
    stopDiscovery();
}

bool QtBleDeviceLocator::isDiscovering() const
{
    return m_discovery && m_discovery->isActive();
}

QFuture<std::optional<QBluetoothDeviceInfo>> QtBleDeviceLocator::locate()
{
    const BluezObjects objects = co_await BluezObjects::fetch(m_bus, m_adapter);
    if (objects.hasDevice(m_address)) {
        // A program that links by identifier alone learns the board's name here.
        const QString name = objects.name(m_address);
        if (name.isEmpty())
            co_return std::optional<QBluetoothDeviceInfo>();
        QBluetoothDeviceInfo known(QBluetoothAddress(m_address), name, 0);
        known.setCoreConfigurations(QBluetoothDeviceInfo::LowEnergyCoreConfiguration);
        co_return std::optional<QBluetoothDeviceInfo>(known);
    }
    startDiscovery();
    const QBluetoothDeviceInfo device = co_await m_sighting.future();
    co_return std::optional<QBluetoothDeviceInfo>(device);
}

void QtBleDeviceLocator::startDiscovery()
{
    m_discovery = new QBluetoothDeviceDiscoveryAgent(
        m_adapter ? QBluetoothAddress(m_adapter->address) : QBluetoothAddress(), this);
    connect(m_discovery, &QBluetoothDeviceDiscoveryAgent::deviceDiscovered, this,
            &QtBleDeviceLocator::onDeviceSeen);
    connect(
        m_discovery, &QBluetoothDeviceDiscoveryAgent::deviceUpdated, this,
        [this](const QBluetoothDeviceInfo &device, QBluetoothDeviceInfo::Fields) { onDeviceSeen(device); });
    connect(m_discovery, &QBluetoothDeviceDiscoveryAgent::errorOccurred, this, [this] {
        m_sighting.fail(
            QStringLiteral("the discovery for %1 failed: %2").arg(m_address, m_discovery->errorString()));
    });
    connect(m_discovery, &QBluetoothDeviceDiscoveryAgent::finished, this, [this] {
        m_sighting.fail(QStringLiteral("the discovery ended without seeing %1").arg(m_address));
    });
    // No limit of its own: the connect timeout of the caller bounds it.
    m_discovery->setLowEnergyDiscoveryTimeout(0);
    m_discovery->start(QBluetoothDeviceDiscoveryAgent::LowEnergyMethod);
    if (!m_discovery->isActive())
        m_sighting.fail(QStringLiteral("the discovery for %1 cannot start: %2")
                            .arg(m_address, m_discovery->errorString()));
}

// Qt also reports, from inside start(), devices BlueZ learnt of since the objects were listed.
void QtBleDeviceLocator::onDeviceSeen(const QBluetoothDeviceInfo &device)
{
    if (device.address().toString() == m_address)
        m_sighting.resolve(device);
}

void QtBleDeviceLocator::stopDiscovery()
{
    if (!m_discovery)
        return;
    m_discovery->disconnect(this);
    if (m_discovery->isActive())
        m_discovery->stop();
    delete m_discovery;
    m_discovery = nullptr;
}
