#pragma once

#include <QDBusConnection>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <QVariantList>
#include <memory>

// A private system bus with the fake bluetoothd on it, for tests and benchmarks that drive the real
// Qt Bluetooth stack.
//
// Qt decides once per process, on first use, whether BlueZ speaks D-Bus (and which version), so the
// order matters: startBus() before anything touches QDBusConnection::systemBus(), then startBluez(),
// which returns only once org.bluez is owned, and only then Qt Bluetooth objects. Every wait is
// bounded; both processes die with this object, or with the process if it crashes.
class FakeBluezEnvironment
{
public:
    explicit FakeBluezEnvironment(QString bluetoothdPath);
    ~FakeBluezEnvironment();

    FakeBluezEnvironment(const FakeBluezEnvironment &) = delete;
    FakeBluezEnvironment &operator=(const FakeBluezEnvironment &) = delete;

    // Starts dbus-daemon and sets DBUS_SYSTEM_BUS_ADDRESS of this process to it.
    bool startBus(QString *error);
    bool startBluez(const QStringList &arguments, QString *error);
    // Starts the fake unless it already runs with these arguments.
    bool ensureBluez(const QStringList &arguments, QString *error);
    void stopBluez();
    bool bluezRunning() const;

    // A call on org.ohmtrail.FakeBluez.Control; true when the fake answered without error.
    bool control(const QString &member, const QVariantList &arguments = {}, QString *error = nullptr);
    // Control "Reset", then a round trip on the system bus connection, so that every signal the reset
    // caused has reached this process before the caller creates new Qt Bluetooth objects.
    bool reset(QString *error = nullptr);

    QString busAddress() const { return m_busAddress; }

private:
    bool waitForBluezOwner(QString *error);

    QString m_bluetoothdPath;
    QTemporaryDir m_directory;
    std::unique_ptr<QProcess> m_bus;
    std::unique_ptr<QProcess> m_bluez;
    QStringList m_bluezArguments;
    QString m_busAddress;
    QString m_connectionName;
};
