#include "ble_manager_native.h"

#include "core/async/async.h"
#include "core/log/debug_log.h"
#include "core/log/printable_text.h"
#include "core/modbus/modbus_answer.h"
#include "core/time/clock.h"

namespace {

QString errorText(const std::exception &e)
{
    return QString::fromUtf8(e.what());
}

QString orNull(const std::optional<QString> &uuid)
{
    return uuid ? *uuid : QStringLiteral("null");
}

// Longer than any Modbus RTU frame (256 bytes), so a whole answer fits behind what came before it.
constexpr qsizetype kUnconfirmedBytesKept = 512;

} // namespace

BleManagerImpl::BleManagerImpl(BleCentral &central, Clock &clock, QObject *parent)
    : BleManager(parent), m_central(central), m_clock(clock), m_answerDeadline(clock.createTimer(this))
{
    m_answerDeadline->setSingleShot(true);
    QObject::connect(m_answerDeadline, &ClockTimer::timeout, this, &BleManagerImpl::onNoAnswer);
    m_adapterSubscription =
        QObject::connect(&m_central, &BleCentral::adapterStateChanged, this, [this](AdapterState state) {
            post(&BleManager::adapterStateStream, state == AdapterState::On);
        });
}

BleManagerImpl::~BleManagerImpl()
{
    dispose();
}

template <typename Signal, typename... Args> void BleManagerImpl::post(Signal signal, Args... args)
{
    if (m_disposed)
        return;
    QMetaObject::invokeMethod(
        this,
        [this, signal, args...]() {
            if (!m_disposed)
                emit(this->*signal)(args...);
        },
        Qt::QueuedConnection);
}

// One hand-over for all that a notification gave, as the answers come once a second and most often one
// at a time. The figures go first, so that whoever prints an answer prints it with its own join counted.
void BleManagerImpl::postJoined(JoinedPieces joined)
{
    if (m_disposed)
        return;
    QMetaObject::invokeMethod(
        this,
        [this, joined = std::move(joined)]() {
            if (m_disposed)
                return;
            if (joined.joined > 0 || joined.piecesDropped > 0)
                emit piecesJoined(joined.joined, joined.piecesDropped);
            for (const QByteArray &frame : joined.frames) {
                if (m_disposed)
                    return;
                emit dataStream(frame);
            }
        },
        Qt::QueuedConnection);
}

bool BleManagerImpl::isAdapterOn() const
{
    return m_central.adapterState() == AdapterState::On;
}

QFuture<void> BleManagerImpl::startScan()
{
    bleLog(QStringLiteral("[BLE] adapterState=") + adapterStateName(m_central.adapterState()));
    for (const auto &connection : std::as_const(m_scanSubscription))
        QObject::disconnect(connection);
    m_scanSubscription = {
        QObject::connect(&m_central, &BleCentral::scanResultsChanged, this, &BleManagerImpl::onScanResults),
        QObject::connect(&m_central, &BleCentral::scanFailed, this,
                         [](const QString &error) {
                             bleLog(QStringLiteral("[BLE] scan stream error (ignored): ") + error);
                         }),
    };
    bleLog(QStringLiteral("[BLE] startScan begin"));
    co_await m_central.startScan(BleConfig::scanDuration);
    bleLog(QStringLiteral("[BLE] startScan done"));
}

void BleManagerImpl::onScanResults(const QList<ScanResult> &results)
{
    QList<BleDevice> devices;
    for (const ScanResult &result : results) {
        if (BleConfig::isValidDevice(result.name))
            devices.append(BleDevice{result.id, result.name, result.rssi});
    }
    post(&BleManager::scanResults, devices);
}

QFuture<void> BleManagerImpl::stopScan()
{
    for (const auto &connection : std::as_const(m_scanSubscription))
        QObject::disconnect(connection);
    m_scanSubscription.clear();
    co_await m_central.stopScan();
}

QFuture<bool> BleManagerImpl::connect(BleDevice device)
{
    bleLog(QStringLiteral("[BLE] connecting to ") + printableText(device.name) + QStringLiteral("..."));
    // The lost link's connection-state subscription would forward the new link's events while it is
    // still being set up: a drop in that window would look like the loss of an established link and
    // start a second reconnection next to the one that is connecting. The new subscription is taken
    // once the link is usable (below), starting from the state at that moment.
    QObject::disconnect(m_connectionStateSubscription);
    m_connectionStateSubscription = {};
    ++m_linkOperations;
    forgetAnswerWatch();
    // A new link starts at the default ATT MTU until its own request says otherwise.
    m_payloadSize = BleConfig::defaultPayloadSize;
    m_uuidGroup = 0;
    const QString id = device.id;
    QString failure;
    QString failedStep;
    try {
        failedStep = QStringLiteral("connecting");
        co_await m_central.connectToDevice(id, BleConfig::connectTimeout);
        m_connectedDevice = id;
        bleLog(QStringLiteral("[BLE] connected"));

        try {
            const int mtu = co_await m_central.requestMtu(id);
            m_payloadSize = mtu - BleConfig::mtuOverhead;
            bleLog(QStringLiteral("[BLE] mtu=") + QString::number(m_payloadSize));
        } catch (const std::exception &e) {
            bleLog(QStringLiteral("[BLE] mtu failed: ") + errorText(e));
        }

        failedStep = QStringLiteral("discovering services");
        const QList<GattServiceInfo> services = co_await m_central.discoverServices(id);
        QStringList serviceUuids;
        for (const auto &service : services)
            serviceUuids << service.uuid;
        bleLog(QStringLiteral("[BLE] services(%1): ").arg(services.size()) +
               serviceUuids.join(QStringLiteral(", ")));

        if (const auto selection = selectGroup(services)) {
            failedStep = QStringLiteral("enabling notifications");
            const bool notifying = co_await enableNotificationsWithRetry(id, *selection);
            // Going on without notifications is for a link that refuses them, not for one that is gone:
            // a board that dropped during the retry would otherwise be reported linked, and its drop
            // would never reach the reconnection.
            if (!m_central.isConnected(id))
                throw BleError(QStringLiteral("the link was lost while enabling notifications"));
            subscribeNotifications(id, selection->notifyUuid);
            m_writeCharacteristic = Characteristic{id, selection->serviceUuid, selection->writeUuid};
            m_uuidGroup = selection->group;
            if (!notifying)
                setLinkHealth(LinkHealth::WaitingForAnswer);
            subscribeConnectionState(id);
            bleLog(QStringLiteral("[BLE] connect success"));
            if (!notifying)
                bleLog(QStringLiteral(
                    "[BLE] waiting for a first answer: the link works once the board answers"));
            co_return true;
        }

        bleLog(QStringLiteral("[BLE] no matching UUID group found"));
        failedStep = QStringLiteral("disconnecting an unusable board");
        co_await m_central.disconnectFromDevice(id);
        m_connectedDevice.reset();
        co_return false;
    } catch (const std::exception &e) {
        failure = errorText(e);
    }

    // There is no stack trace to print in C++; the second line names the step that failed instead.
    bleLog(QStringLiteral("[BLE] connect error: ") + failure + QStringLiteral("\n    while ") + failedStep);
    // A link that came up must not be left open behind a false result: nothing else could close it.
    if (m_connectedDevice == id) {
        try {
            co_await m_central.disconnectFromDevice(id);
        } catch (const std::exception &e) {
            bleLog(QStringLiteral("[BLE] disconnect after failed connect: ") + errorText(e));
        }
    }
    m_connectedDevice.reset();
    co_return false;
}

std::optional<BleManagerImpl::Selection>
BleManagerImpl::selectGroup(const QList<GattServiceInfo> &services) const
{
    const QList<GroupCandidate> examined = BleConfig::examineGroups(services);
    for (const GroupCandidate &candidate : examined) {
        bleLog(QStringLiteral("[BLE] matched service: ") + candidate.service->uuid);
        bleLog(QStringLiteral("[BLE] characteristics: ") +
               candidate.service->characteristicUuids.join(QStringLiteral(", ")));
        bleLog(QStringLiteral("[BLE] writeChar=") + orNull(candidate.writeUuid) +
               QStringLiteral(" notifyChar=") + orNull(candidate.notifyUuid));
    }
    if (examined.isEmpty() || !examined.last().usable())
        return std::nullopt;
    const GroupCandidate &chosen = examined.last();
    return Selection{chosen.groupIndex + 1, chosen.service->uuid, *chosen.writeUuid, *chosen.notifyUuid};
}

QFuture<bool> BleManagerImpl::enableNotificationsWithRetry(QString id, Selection selection)
{
    QString firstError;
    try {
        co_await m_central.enableNotifications(id, selection.serviceUuid, selection.notifyUuid);
        co_return true;
    } catch (const std::exception &e) {
        firstError = errorText(e);
    }
    bleLog(QStringLiteral("[BLE] enabling notifications failed: ") + firstError +
           QStringLiteral(", retrying..."));
    co_await m_clock.delay(BleConfig::notificationRetryDelay);
    QString retryError;
    try {
        co_await m_central.enableNotifications(id, selection.serviceUuid, selection.notifyUuid);
        co_return true;
    } catch (const std::exception &e) {
        retryError = errorText(e);
    }
    bleLog(QStringLiteral("[BLE] enabling notifications retry failed: ") + retryError +
           QStringLiteral(", proceeding without"));
    co_return false;
}

void BleManagerImpl::subscribeNotifications(const QString &id, const QString &notifyUuid)
{
    QObject::disconnect(m_notifySubscription);
    m_notifySubscription =
        QObject::connect(&m_central, &BleCentral::notificationReceived, this,
                         [this, id, notifyUuid](const QString &deviceId, const QString &characteristic,
                                                const QByteArray &value) {
                             if (deviceId == id && characteristic == notifyUuid)
                                 onNotification(value);
                         });
}

void BleManagerImpl::onNotification(const QByteArray &value)
{
    JoinedPieces joined = m_joiner.feed(value, m_clock.elapsedMs());
    if (joined.piecesDropped > 0)
        bleLog(QStringLiteral("[BLE] dropped %1 piece(s) of an answer that did not arrive whole")
                   .arg(joined.piecesDropped));
    if (!joined.frames.isEmpty() || joined.joined > 0 || joined.piecesDropped > 0)
        postJoined(std::move(joined));
    if (m_linkHealth != LinkHealth::WaitingForAnswer)
        return;
    m_unconfirmedBytes.append(value);
    if (containsBmsAnswer(m_unconfirmedBytes)) {
        bleLog(QStringLiteral("[BLE] the board answers without notifications enabled; the link works"));
        m_answerDeadline->stop();
        m_unconfirmedBytes.clear();
        setLinkHealth(LinkHealth::Working);
    } else if (m_unconfirmedBytes.size() > kUnconfirmedBytesKept) {
        m_unconfirmedBytes.remove(0, m_unconfirmedBytes.size() - kUnconfirmedBytesKept);
    }
}

void BleManagerImpl::setLinkHealth(LinkHealth health)
{
    if (health == m_linkHealth)
        return;
    m_linkHealth = health;
    post(&BleManager::linkHealthStream, health);
}

// A new connect or a disconnect starts from a working link with no deadline running.
void BleManagerImpl::forgetAnswerWatch()
{
    m_answerDeadline->stop();
    m_joiner.reset();
    m_unconfirmedBytes.clear();
    setLinkHealth(LinkHealth::Working);
}

void BleManagerImpl::onNoAnswer()
{
    if (m_linkHealth != LinkHealth::WaitingForAnswer || !m_connectedDevice)
        return;
    bleLog(QStringLiteral("[BLE] no answer within %1 s of the first request (notifications refused): "
                          "the board is not answering, dropping the link")
               .arg(std::chrono::duration_cast<std::chrono::seconds>(BleConfig::answerDeadline).count()));
    QObject::disconnect(m_notifySubscription);
    m_notifySubscription = {};
    m_writeCharacteristic.reset();
    m_unconfirmedBytes.clear();
    setLinkHealth(LinkHealth::NotAnswering);
    dropUnansweringLink(*m_connectedDevice);
}

// The connection-state subscription stays, so the link going down reaches the stream as a drop does
// and the reconnection takes it from there. As after a drop, the manager keeps the device.
QFuture<void> BleManagerImpl::dropUnansweringLink(QString id)
{
    const quint64 link = m_linkOperations;
    QString failure;
    try {
        co_await m_central.disconnectFromDevice(id);
    } catch (const std::exception &e) {
        failure = errorText(e);
    }
    if (failure.isEmpty())
        co_return;
    bleLog(QStringLiteral("[BLE] disconnecting a board that does not answer: ") + failure);
    // Whatever state the link is in, it is of no use: report it lost unless a connect or disconnect
    // has taken over since.
    if (link == m_linkOperations)
        post(&BleManager::connectionStateStream, false);
}

void BleManagerImpl::subscribeConnectionState(const QString &id)
{
    QObject::disconnect(m_connectionStateSubscription);
    m_connectionStateSubscription =
        QObject::connect(&m_central, &BleCentral::connectionStateChanged, this,
                         [this, id](const QString &deviceId, bool connected) {
                             if (deviceId != id)
                                 return;
                             if (!connected)
                                 m_answerDeadline->stop(); // lost anyway: no verdict on its answers
                             post(&BleManager::connectionStateStream, connected);
                         });
    // A new subscription starts from the current state, so a fresh link reports true at once.
    post(&BleManager::connectionStateStream, m_central.isConnected(id));
}

QFuture<bool> BleManagerImpl::connectById(QString id)
{
    return connect(BleDevice{id, m_central.platformName(id), 0});
}

QFuture<void> BleManagerImpl::disconnect()
{
    QObject::disconnect(m_connectionStateSubscription);
    m_connectionStateSubscription = {};
    QObject::disconnect(m_notifySubscription);
    m_notifySubscription = {};
    m_writeCharacteristic.reset();
    ++m_linkOperations;
    forgetAnswerWatch();
    m_uuidGroup = 0;
    if (m_connectedDevice)
        co_await m_central.disconnectFromDevice(*m_connectedDevice);
    m_connectedDevice.reset();
}

QFuture<void> BleManagerImpl::sendData(QByteArray bytes)
{
    QFuture<void> frame = writeFrame(m_lastFrame, std::move(bytes));
    m_lastFrame = frame;
    return frame;
}

// The board joins the chunks it receives into frames, so the chunks of two frames must never mix: each
// frame waits until the one before it is written or has failed.
QFuture<void> BleManagerImpl::writeFrame(std::optional<QFuture<void>> previous, QByteArray bytes)
{
    if (previous && !previous->isFinished()) {
        try {
            co_await *previous;
        } catch (const std::exception &) {
            // Its sender hears of it; the next frame goes out regardless.
        }
    }
    if (!m_writeCharacteristic)
        co_return;
    if (m_linkHealth == LinkHealth::WaitingForAnswer && !m_answerDeadline->isActive())
        m_answerDeadline->start(BleConfig::answerDeadline);
    const Characteristic target = *m_writeCharacteristic;
    const int chunkSize = std::max(1, m_payloadSize);
    for (qsizetype offset = 0; offset < bytes.size(); offset += chunkSize) {
        co_await m_central.writeWithoutResponse(target.deviceId, target.serviceUuid, target.uuid,
                                                bytes.mid(offset, chunkSize));
    }
    if (!bytes.isEmpty())
        post(&BleManager::requestSent);
}

QFuture<int> BleManagerImpl::readRssi()
{
    if (!m_connectedDevice)
        co_return 0;
    try {
        co_return co_await m_central.readRssi(*m_connectedDevice);
    } catch (const std::exception &) {
    }
    co_return 0;
}

QString BleManagerImpl::connectedDeviceName() const
{
    return m_connectedDevice ? m_central.platformName(*m_connectedDevice) : QString();
}

QString BleManagerImpl::connectedDeviceId() const
{
    return m_connectedDevice.value_or(QString());
}

void BleManagerImpl::dispose()
{
    if (m_disposed)
        return;
    for (const auto &connection : std::as_const(m_scanSubscription))
        QObject::disconnect(connection);
    m_scanSubscription.clear();
    QObject::disconnect(m_notifySubscription);
    QObject::disconnect(m_connectionStateSubscription);
    QObject::disconnect(m_adapterSubscription);
    m_answerDeadline->stop();
    m_disposed = true;
}
