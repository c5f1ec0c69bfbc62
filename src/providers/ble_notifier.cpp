#include "ble_notifier.h"

#include "core/async/async.h"
#include "state_registry.h"

namespace {

// Completes when `future` does, whatever its outcome: what the next operation waits for.
template <typename T> QFuture<void> settled(QFuture<T> future)
{
    try {
        co_await future;
    } catch (...) {
    }
}

} // namespace

BleNotifier::BleNotifier(BleManager &manager, ValueCell<bool> &connectedFlag,
                         ValueCell<bool> &manualDisconnectFlag, QObject *parent)
    : QObject(parent), m_manager(manager), m_connectedFlag(connectedFlag),
      m_manualDisconnectFlag(manualDisconnectFlag)
{
    QObject::connect(&m_manager, &BleManager::linkHealthStream, this, &BleNotifier::stateChanged);
}

QString BleNotifier::deviceName() const
{
    const QString name = m_manager.connectedDeviceName();
    return name.isEmpty() ? m_lastDeviceName : name;
}

void BleNotifier::setState(AsyncValue<bool> state)
{
    m_state = std::move(state);
    emit stateChanged();
}

QFuture<bool> BleNotifier::connect(BleDevice device)
{
    ++m_operationsAsked;
    const QString id = device.id;
    const QString name = device.name;
    return runConnect(std::move(device), id, name);
}

QFuture<bool> BleNotifier::connectById(QString id, QString name)
{
    ++m_operationsAsked;
    return runConnect(std::nullopt, std::move(id), std::move(name));
}

QFuture<bool> BleNotifier::runConnect(std::optional<BleDevice> device, QString id, QString name)
{
    // Only the operation recorded when the call began is waited for; with none, the connect is
    // recorded at once, so an operation called right after this one waits for it.
    if (m_pendingOperation)
        co_await QFuture<void>(*m_pendingOperation);
    setState(AsyncValue<bool>::loading());
    QFuture<bool> operation = device ? m_manager.connect(*device) : m_manager.connectById(id);
    m_pendingOperation = settled(operation);
    const quint64 token = ++m_pendingToken;
    bool result = false;
    try {
        result = co_await operation;
    } catch (const std::exception &) {
        result = false; // the manager gives false rather than failing; stay safe if it ever does
    }
    if (m_pendingToken == token)
        m_pendingOperation.reset();
    if (result) {
        if (device) {
            m_lastDeviceName = name;
        } else {
            const QString platformName = m_manager.connectedDeviceName();
            m_lastDeviceName = platformName.isEmpty() ? name : platformName;
        }
    }
    if (result)
        m_manualDisconnectFlag.set(false);
    m_connectedFlag.set(result);
    setState(AsyncValue<bool>::value(result));
    co_return result;
}

QFuture<void> BleNotifier::disconnect()
{
    ++m_operationsAsked;
    if (m_pendingOperation)
        co_await QFuture<void>(*m_pendingOperation);
    setState(AsyncValue<bool>::loading());
    QFuture<void> operation = m_manager.disconnect();
    m_pendingOperation = settled(operation);
    const quint64 token = ++m_pendingToken;
    QString failure;
    try {
        co_await operation;
    } catch (const std::exception &e) {
        failure = QString::fromUtf8(e.what());
    }
    if (m_pendingToken == token)
        m_pendingOperation.reset();
    if (!failure.isEmpty()) {
        // The link may still be up: settle on what is true now, so nothing waits or loads forever.
        const bool stillLinked = m_connectedFlag.value() && !m_manager.connectedDeviceId().isEmpty();
        setState(AsyncValue<bool>::value(stillLinked));
        throw std::runtime_error(failure.toStdString());
    }
    m_lastDeviceName.clear();
    m_connectedFlag.set(false);
    setState(AsyncValue<bool>::value(false));
}
