/*
 * Drives one link to one device through a QLowEnergyController, as a state machine over Idle,
 * Connecting, Up, Closing, Abandoning and Down. open() starts the connect timer and first runs a
 * QtBleDeviceLocator, then creates the controller. onConnected resolves the connect future, and
 * every way out of a link ends in finish(), which resolves close() waiters and emits closed().
 * Once the link is Up, discoverServices lists the services in device order and discovers each
 * one's characteristics. enableNotifications and writeWithoutResponse then act only on
 * characteristics of those discovered services. Pending results are kept as Deferreds and are all
 * failed together when the link ends.
 */
#include "qt_ble_central_link.h"

#include "core/async/async.h"

#include <QBluetoothAddress>
#include <QLowEnergyCharacteristic>
#include <QLowEnergyDescriptor>
#include <QMetaEnum>

namespace {

// A write command spends one opcode byte and a two-byte handle, so an ATT MTU of 23 leaves 20
// bytes per chunk.
constexpr int attHeaderSize = 3;

template <typename Enum> QString enumKey(Enum value)
{
    // Gives the enumerator's name, such as UnknownRemoteDeviceError, for error texts. A value that
    // has no name gives an empty text.
    return QString::fromLatin1(QMetaEnum::fromType<Enum>().valueToKey(int(value)));
}

bool sameUuid(const QBluetoothUuid &uuid, const QString &text)
{
    // Only the caller's text needs lowering, because uuidText already returns lower case.
    return QtBleCentralLink::uuidText(uuid) == text.toLower();
}

} // namespace

QtBleCentralLink::QtBleCentralLink(QString id, const QBluetoothDeviceInfo &device, QDBusConnection bus,
                                   std::optional<BluetoothAdapter> adapter, QObject *parent)
    : QObject(parent), m_id(std::move(id)), m_device(device), m_bus(std::move(bus)),
      m_adapter(std::move(adapter))
{
    // One single-shot timer bounds the locating and the controller's connect together. It is
    // started in open() and stopped by a success, a failure or finish().
    m_connectTimer.setSingleShot(true);
    m_connectTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_connectTimer, &QTimer::timeout, this, [this] {
        // While a locator still exists, the time ran out during the discovery, so the device
        // counts as not found. Otherwise the device was known but no link came up in time.
        if (m_locator)
            failConnect(notFoundError(m_id) +
                        QStringLiteral(": BlueZ does not know it and a discovery of %1 ms did not see it")
                            .arg(m_connectTimeout.count()));
        else
            failConnect(QStringLiteral("no link to %1 within %2 ms").arg(m_id).arg(m_connectTimeout.count()));
    });
}

// BlueZ keeps a link that its client forgets, so a link still up is closed on the way out.
QtBleCentralLink::~QtBleCentralLink()
{
    // The link's slots are disconnected first, so the stateChanged that the disconnect raises
    // cannot call back into a link being destroyed.
    if (m_controller && m_controller->state() != QLowEnergyController::UnconnectedState) {
        m_controller->disconnect(this);
        m_controller->disconnectFromDevice();
    }
}

QString QtBleCentralLink::uuidText(const QBluetoothUuid &uuid)
{
    // For example, Qt's {0000FFF0-0000-1000-8000-00805F9B34FB} becomes
    // 0000fff0-0000-1000-8000-00805f9b34fb.
    return uuid.toString(QUuid::WithoutBraces).toLower();
}

QFuture<void> QtBleCentralLink::open(std::chrono::milliseconds timeout)
{
    m_state = State::Connecting;
    m_connectTimeout = timeout;
    const QFuture<void> result = m_connect.future();
    // The timer starts before the locating, so a long discovery uses up the same timeout as the
    // connect.
    m_connectTimer.start(timeout);
    locateThenConnect();
    return result;
}

QFuture<void> QtBleCentralLink::locateThenConnect()
{
    // The locator is a child of the link and is deleted by dropLocator. An empty sighting leaves
    // m_device as the constructor got it.
    m_locator = new QtBleDeviceLocator(m_bus, m_id, m_adapter, this);
    std::optional<QBluetoothDeviceInfo> sighting;
    QString failure;
    try {
        sighting = co_await m_locator->locate();
    } catch (const std::exception &e) {
        failure = QString::fromUtf8(e.what());
    }
    // While the locator was awaited, the timer or close() may have failed the connect already.
    // That also dropped the locator and settled m_connect, so going on would open a controller for
    // a dead attempt.
    if (m_state != State::Connecting) // timed out or cancelled meanwhile
        co_return;
    dropLocator();
    if (!failure.isEmpty()) {
        failConnect(failure);
        co_return;
    }
    if (sighting) {
        m_device = *sighting;
        // Sends out the device info from the fresh discovery, which replaces the one given at
        // construction.
        emit located(*sighting);
    }
    connectController();
}

void QtBleCentralLink::dropLocator()
{
    delete std::exchange(m_locator, nullptr);
}

void QtBleCentralLink::connectController()
{
    // With an adapter the controller is bound to that adapter's address; otherwise Qt picks its
    // default adapter.
    m_controller =
        m_adapter ? QLowEnergyController::createCentral(m_device, QBluetoothAddress(m_adapter->address), this)
                  : QLowEnergyController::createCentral(m_device, this);
    connect(m_controller, &QLowEnergyController::connected, this, &QtBleCentralLink::onConnected);
    connect(m_controller, &QLowEnergyController::errorOccurred, this, &QtBleCentralLink::onControllerError);
    connect(m_controller, &QLowEnergyController::stateChanged, this,
            [this](QLowEnergyController::ControllerState state) {
                if (state == QLowEnergyController::UnconnectedState)
                    onUnconnected();
            });
    // A UUID reported twice is kept once, so m_serviceOrder holds each service in the order the
    // device first gave it.
    connect(m_controller, &QLowEnergyController::serviceDiscovered, this, [this](const QBluetoothUuid &uuid) {
        if (!m_serviceOrder.contains(uuid))
            m_serviceOrder.append(uuid);
    });
    connect(m_controller, &QLowEnergyController::discoveryFinished, this, [this] {
        // Only a pending listing is resolved. A discovery that finishes with no listing waiting
        // leaves m_serviceOrder for discoverServiceUuids to reuse.
        if (m_serviceListing) {
            m_serviceListing->resolve(m_serviceOrder);
            m_serviceListing.reset();
        }
    });

    m_controller->connectToDevice();
}

QFuture<void> QtBleCentralLink::close()
{
    switch (m_state) {
    // Nothing is linked, so the close succeeds in a later turn. Closing and Abandoning only add
    // one more waiter for finish().
    case State::Idle:
    case State::Down:
        return succeedLater();
    case State::Connecting:
    case State::Up:
    case State::Closing:
    case State::Abandoning:
        break;
    }
    Deferred<void> closed;
    m_closeWaiters.append(closed);
    // A connect in progress is cancelled through failConnect. That finishes at once or moves to
    // Abandoning, and either path ends in finish(), which resolves this waiter.
    if (m_state == State::Connecting) {
        failConnect(QStringLiteral("the connect to %1 was cancelled").arg(m_id));
    } else if (m_state == State::Up) {
        m_state = State::Closing;
        m_controller->disconnectFromDevice();
    }
    return closed.future();
}

void QtBleCentralLink::onConnected()
{
    // A connected() that arrives after a timeout or cancel is ignored; the Abandoning disconnect
    // is already under way.
    if (m_state != State::Connecting)
        return;
    m_connectTimer.stop();
    m_state = State::Up;
    m_connect.resolve();
    emit up();
}

void QtBleCentralLink::onControllerError(QLowEnergyController::Error error)
{
    m_lastError = QStringLiteral("%1 (%2)").arg(m_controller->errorString(), enumKey(error));
    // This error means bluetoothd dropped the device between the locating and the connect, and the
    // added text says so.
    if (error == QLowEnergyController::UnknownRemoteDeviceError)
        m_lastError += QStringLiteral(": BlueZ forgot %1 on the way to the link").arg(m_id);
    // While the link is Up, an error outside a service listing is only kept in m_lastError.
    if (m_state == State::Connecting) {
        failConnect(m_lastError);
    } else if (m_serviceListing) {
        m_serviceListing->fail(QStringLiteral("service discovery failed: %1").arg(m_lastError));
        m_serviceListing.reset();
    }
}

// Qt reports every end of a link here: a refused or cancelled connect, a drop by the device (which
// BlueZ announces exactly like our own disconnect), and the end of our disconnect.
void QtBleCentralLink::onUnconnected()
{
    switch (m_state) {
    // A connect that ends here gives the last controller error as its reason, or a generic one if
    // Qt gave none.
    case State::Connecting:
        failConnect(m_lastError.isEmpty() ? QStringLiteral("the link to %1 closed before it was up").arg(m_id)
                                          : m_lastError);
        return;
    case State::Up:
    // A drop by the device and the end of our own disconnect are handled alike: pending work
    // fails, down() is emitted, then finish() emits closed().
    case State::Closing:
        failPendingOperations(QStringLiteral("the link to %1 is down").arg(m_id));
        m_state = State::Down;
        emit down();
        finish();
        return;
    // The connect has already failed; this only ends the disconnect that failConnect started.
    case State::Abandoning:
        finish();
        return;
    case State::Idle:
    case State::Down:
        return;
    }
}

// Qt has no connect timeout and no way to cancel but a disconnect; a cancelled connect ends with
// UnknownError and without disconnected(), which is why the link never waits for that signal.
void QtBleCentralLink::failConnect(const QString &reason)
{
    // Only a connect attempt can fail here, so a second failure, such as a timeout after a cancel,
    // is ignored.
    if (m_state != State::Connecting)
        return;
    m_connectTimer.stop();
    dropLocator();
    m_connect.fail(reason);
    failPendingOperations(reason);
    // When there is no controller yet, because the device was still being located, or it never
    // left UnconnectedState, nothing is left to undo. Otherwise the link waits in Abandoning for
    // onUnconnected.
    if (!m_controller || m_controller->state() == QLowEnergyController::UnconnectedState) {
        finish();
        return;
    }
    m_state = State::Abandoning;
    m_controller->disconnectFromDevice();
}

void QtBleCentralLink::finish()
{
    // Every close() waiter gathered since the last finish is resolved here.
    m_state = State::Down;
    m_connectTimer.stop();
    for (Deferred<void> &waiter : m_closeWaiters)
        waiter.resolve();
    m_closeWaiters.clear();
    emit closed();
}

void QtBleCentralLink::failPendingOperations(const QString &reason)
{
    // Each pending result is reset or cleared after failing, so a later signal from Qt finds
    // nothing left to settle.
    if (m_serviceListing) {
        m_serviceListing->fail(reason);
        m_serviceListing.reset();
    }
    for (Deferred<void> &wait : m_detailWaits)
        wait.fail(reason);
    m_detailWaits.clear();
    for (PendingEnable &pending : m_pendingEnables)
        pending.result.fail(reason);
    m_pendingEnables.clear();
}

// --- services ----------------------------------------------------------------------------------------

QFuture<QList<GattServiceInfo>> QtBleCentralLink::discoverServices()
{
    if (!isUp())
        return failLater<QList<GattServiceInfo>>(QStringLiteral("%1 is not linked").arg(m_id));
    // Qt discovers once per link; later calls share the first answer.
    if (!m_discovery)
        m_discovery = runDiscovery();
    return *m_discovery;
}

QFuture<QList<GattServiceInfo>> QtBleCentralLink::runDiscovery()
{
    const QList<QBluetoothUuid> uuids = co_await discoverServiceUuids();
    QList<GattServiceInfo> services;
    for (const QBluetoothUuid &uuid : uuids) {
        // A null service object ends the discovery with a BleError naming the service.
        QLowEnergyService *service = m_controller->createServiceObject(uuid, this);
        if (!service)
            throw BleError(QStringLiteral("Qt cannot open service %1 of %2").arg(uuidText(uuid), m_id));
        watchService(service);
        m_services.append(service);
        // Services are detailed one after another in device order, each awaited before the next is
        // asked for.
        co_await discoverDetails(service);

        GattServiceInfo info{uuidText(uuid), {}};
        for (const QLowEnergyCharacteristic &characteristic : service->characteristics())
            info.characteristicUuids.append(uuidText(characteristic.uuid()));
        services.append(info);
    }
    co_return services;
}

// Qt's own list of services is a hash; the order of serviceDiscovered() is the device's order.
QFuture<QList<QBluetoothUuid>> QtBleCentralLink::discoverServiceUuids()
{
    Deferred<QList<QBluetoothUuid>> listing;
    // Qt does not run discovery twice on a controller, so once it is done the kept order is
    // reused.
    if (m_controller->state() == QLowEnergyController::DiscoveredState) {
        listing.resolve(m_serviceOrder);
        return listing.future();
    }
    m_serviceOrder.clear();
    // The listing is settled by discoveryFinished, by a controller error, or by
    // failPendingOperations.
    m_serviceListing = listing;
    m_controller->discoverServices();
    return listing.future();
}

// Values are never read here, so Qt skips reading them; with BlueZ that makes discovery immediate.
QFuture<void> QtBleCentralLink::discoverDetails(QLowEnergyService *service)
{
    // A service that already has its details succeeds in a later turn without asking Qt again.
    if (service->state() == QLowEnergyService::RemoteServiceDiscovered)
        return succeedLater();
    Deferred<void> discovered;
    // The wait is keyed by service and settled by its stateChanged, by onServiceError, or by
    // failPendingOperations.
    m_detailWaits.insert(service, discovered);
    service->discoverDetails(QLowEnergyService::SkipValueDiscovery);
    return discovered.future();
}

void QtBleCentralLink::watchService(QLowEnergyService *service)
{
    connect(service, &QLowEnergyService::characteristicChanged, this,
            [this](const QLowEnergyCharacteristic &characteristic, const QByteArray &value) {
                emit notification(uuidText(characteristic.uuid()), value);
            });
    connect(
        service, &QLowEnergyService::stateChanged, this,
        [this, service](QLowEnergyService::ServiceState state) {
            // Only a service with a pending detail wait matters. Intermediate states return before
            // the erase, so the wait stays pending.
            const auto wait = m_detailWaits.find(service);
            if (wait == m_detailWaits.end())
                return;
            if (state == QLowEnergyService::RemoteServiceDiscovered)
                wait->resolve();
            else if (state == QLowEnergyService::InvalidService)
                wait->fail(
                    QStringLiteral("service %1 of %2 went away").arg(uuidText(service->serviceUuid()), m_id));
            else
                return;
            m_detailWaits.erase(wait);
        });
    connect(service, &QLowEnergyService::errorOccurred, this,
            [this, service](QLowEnergyService::ServiceError error) { onServiceError(service, error); });
    connect(service, &QLowEnergyService::descriptorWritten, this,
            [this, service](const QLowEnergyDescriptor &descriptor, const QByteArray &) {
                onDescriptorWritten(service, descriptor);
            });
}

QtBleCentralLink::Target QtBleCentralLink::findTarget(const QString &serviceUuid,
                                                      const QString &characteristicUuid) const
{
    if (!isUp())
        return {nullptr, {}, QStringLiteral("%1 is not linked").arg(m_id)};
    // The first discovered service with the UUID is used, and within it the first characteristic
    // with the UUID.
    const auto service = std::find_if(m_services.cbegin(), m_services.cend(), [&](const auto &candidate) {
        return candidate && sameUuid(candidate->serviceUuid(), serviceUuid);
    });
    if (service == m_services.cend())
        return {nullptr, {}, QStringLiteral("%1 has no discovered service %2").arg(m_id, serviceUuid)};
    for (const QLowEnergyCharacteristic &candidate : (*service)->characteristics()) {
        if (sameUuid(candidate.uuid(), characteristicUuid))
            return {*service, candidate, {}};
    }
    return {nullptr,
            {},
            QStringLiteral("service %1 has no characteristic %2").arg(serviceUuid, characteristicUuid)};
}

void QtBleCentralLink::onServiceError(QLowEnergyService *service, QLowEnergyService::ServiceError error)
{
    const QString text =
        QStringLiteral("%1 on service %2 of %3").arg(enumKey(error), uuidText(service->serviceUuid()), m_id);
    // An error raised while writeCharacteristic is still running belongs to that very write, so it
    // is handed back to writeWithoutResponse.
    if (m_writing) {
        m_writeErrorInCall = text;
        return;
    }
    // A write refusal that arrives after the write call has returned is kept and fails the next
    // write.
    if (error == QLowEnergyService::CharacteristicWriteError) {
        m_laterWriteError = QStringLiteral("BlueZ refused an earlier write: %1").arg(text);
        return;
    }
    // Because Qt answers GATT requests in order, the earliest pending enable on this service is
    // the request that was refused.
    for (qsizetype i = 0; i < m_pendingEnables.size(); ++i) {
        if (m_pendingEnables[i].service == service) {
            m_pendingEnables.takeAt(i).result.fail(QStringLiteral("notifications refused: %1").arg(text));
            return;
        }
    }
    const auto wait = m_detailWaits.find(service);
    if (wait != m_detailWaits.end()) {
        wait->fail(QStringLiteral("service discovery failed: %1").arg(text));
        m_detailWaits.erase(wait);
    }
}

// --- notifications and writes ----------------------------------------------------------------------

// Writing 0100 to the CCCD is what Qt turns into StartNotify on BlueZ; it answers with
// descriptorWritten() or, on refusal, DescriptorWriteError. Qt runs its GATT jobs one after another, so
// answers come in the order of the requests.
QFuture<void> QtBleCentralLink::enableNotifications(const QString &serviceUuid,
                                                    const QString &characteristicUuid)
{
    const Target target = findTarget(serviceUuid, characteristicUuid);
    if (!target.problem.isEmpty())
        return failLater(target.problem);
    const QLowEnergyDescriptor cccd = target.characteristic.clientCharacteristicConfiguration();
    // Notifications need both the Notify property and a CCCD to write.
    if (!(target.characteristic.properties() & QLowEnergyCharacteristic::Notify) || !cccd.isValid())
        return failLater(QStringLiteral("characteristic %1 does not notify").arg(characteristicUuid));

    // Pending enables are matched by service only, and the oldest entry for a service is settled
    // first, which fits answers arriving in request order.
    PendingEnable pending{target.service, {}};
    m_pendingEnables.append(pending);
    target.service->writeDescriptor(cccd, QLowEnergyCharacteristic::CCCDEnableNotification);
    return pending.result.future();
}

void QtBleCentralLink::onDescriptorWritten(QLowEnergyService *service, const QLowEnergyDescriptor &descriptor)
{
    // Other descriptor writes on the service are not enable answers.
    if (descriptor.uuid() !=
        QBluetoothUuid(QBluetoothUuid::DescriptorType::ClientCharacteristicConfiguration))
        return;
    for (qsizetype i = 0; i < m_pendingEnables.size(); ++i) {
        if (m_pendingEnables[i].service == service) {
            m_pendingEnables.takeAt(i).result.resolve();
            return;
        }
    }
}

// Qt says nothing when a write without response succeeds; BlueZ's refusal arrives later, if at all. A
// chunk therefore counts as handed over once Qt took it without complaint. A refusal that comes later
// fails the next write on this link, so a multi-chunk frame stops there.
QFuture<void> QtBleCentralLink::writeWithoutResponse(const QString &serviceUuid,
                                                     const QString &characteristicUuid,
                                                     const QByteArray &chunk)
{
    const Target target = findTarget(serviceUuid, characteristicUuid);
    if (!target.problem.isEmpty())
        return failLater(target.problem);
    if (!(target.characteristic.properties() & QLowEnergyCharacteristic::WriteNoResponse))
        return failLater(
            QStringLiteral("characteristic %1 takes no writes without response").arg(characteristicUuid));
    // Only checked once the MTU is known. With MTU 185 a write takes 182 bytes, so a chunk of 183
    // bytes is refused.
    if (m_attMtu && chunk.size() > *m_attMtu - attHeaderSize)
        return failLater(
            QStringLiteral("a chunk of %1 bytes is longer than the %2 bytes a write takes (ATT MTU %3)")
                .arg(chunk.size())
                .arg(*m_attMtu - attHeaderSize)
                .arg(*m_attMtu));
    // The kept refusal is cleared as it is returned, so it fails just one write.
    if (!m_laterWriteError.isEmpty())
        return failLater(std::exchange(m_laterWriteError, QString()));

    // m_writing tells onServiceError that an error raised during this call belongs to this write,
    // not to a later one.
    m_writing = true;
    m_writeErrorInCall.clear();
    target.service->writeCharacteristic(target.characteristic, chunk,
                                        QLowEnergyService::WriteWithoutResponse);
    m_writing = false;
    if (!m_writeErrorInCall.isEmpty())
        return failLater(m_writeErrorInCall);
    return succeedLater();
}
