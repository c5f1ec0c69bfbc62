#pragma once

#include "bluez_dbus_types.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QHash>
#include <QStringList>
#include <functional>
#include <map>

// A tree of D-Bus objects held as plain data: each object has interfaces with property maps. It answers
// org.freedesktop.DBus.Properties (Get, GetAll, Set), org.freedesktop.DBus.ObjectManager on "/" and
// Introspect by itself, emits PropertiesChanged, InterfacesAdded and InterfacesRemoved as the data
// changes, and hands every other method call to the handler registered for its interface and member.
// A handler replies itself (now or later) through reply()/replyError().
class DBusObjectTree : public QDBusVirtualObject
{
public:
    using MethodHandler = std::function<void(const QDBusMessage &call)>;
    // Returns an empty text to accept the value, otherwise the D-Bus error text.
    using PropertyWriter = std::function<QString(const QString &path, const QVariant &value)>;

    explicit DBusObjectTree(QDBusConnection bus);

    bool registerOnBus();

    // `managed` objects are listed by GetManagedObjects and announced by InterfacesAdded/Removed.
    void addObject(const QString &path, const InterfaceMap &interfaces, bool managed = true);
    void removeObject(const QString &path);
    // Removes the object and every object below it, deepest first.
    void removeSubtree(const QString &path);
    bool hasObject(const QString &path) const;

    QVariant property(const QString &path, const QString &interface, const QString &name) const;
    // Emits PropertiesChanged with the properties whose values really change.
    void setProperties(const QString &path, const QString &interface, const QVariantMap &values);
    void setProperty(const QString &path, const QString &interface, const QString &name,
                     const QVariant &value);
    // Stores the value and emits PropertiesChanged even when it is unchanged: a notification repeats.
    void notifyProperty(const QString &path, const QString &interface, const QString &name,
                        const QVariant &value);
    // Drops the property and announces it as invalidated, as BlueZ does for RSSI after a scan.
    void removeProperty(const QString &path, const QString &interface, const QString &name);

    void setMethodHandler(const QString &interface, const QString &member, MethodHandler handler);
    void setPropertyWriter(const QString &interface, const QString &name, PropertyWriter writer);

    void reply(const QDBusMessage &call, const QVariantList &arguments = {}) const;
    void replyError(const QDBusMessage &call, const QString &name, const QString &text) const;

    QString introspect(const QString &path) const override;
    bool handleMessage(const QDBusMessage &message, const QDBusConnection &connection) override;

private:
    struct Object
    {
        InterfaceMap interfaces;
        bool managed = true;
    };

    void handleProperties(const QDBusMessage &call);
    void handleGetManagedObjects(const QDBusMessage &call);
    void emitSignal(const QString &path, const QString &interface, const QString &name,
                    const QVariantList &arguments) const;

    QDBusConnection m_bus;
    std::map<QString, Object> m_objects;
    QHash<QString, MethodHandler> m_methods;
    QHash<QString, PropertyWriter> m_writers;
};
