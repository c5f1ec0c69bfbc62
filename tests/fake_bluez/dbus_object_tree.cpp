/*
 * Keeps a fake D-Bus object tree in a std::map from path to interfaces and their properties, and
 * serves it on the bus once registerOnBus() has hooked it in below "/". Incoming calls pass
 * through handleMessage, which answers property access and GetManagedObjects from the map itself.
 * Other methods go to handlers keyed by interface and member, and one handler serves every path
 * that carries that interface. The mutators keep the map and the bus in step by emitting the
 * matching ObjectManager or Properties signal after each change. Replies and signals all go out
 * through the one connection held in m_bus.
 */
#include "dbus_object_tree.h"

#include <QDBusArgument>
#include <QDBusVariant>
#include <QTextStream>

namespace {

const QString propertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");
const QString objectManagerInterface = QStringLiteral("org.freedesktop.DBus.ObjectManager");
const QString introspectableInterface = QStringLiteral("org.freedesktop.DBus.Introspectable");

QString handlerKey(const QString &interface, const QString &member)
{
    return interface + QLatin1Char('.') + member;
}

} // namespace

DBusObjectTree::DBusObjectTree(QDBusConnection bus) : m_bus(std::move(bus))
{
    // Registration is needed before InterfaceMap or ManagedObjectMap values can be marshalled into
    // signals and replies.
    registerBluezDBusTypes();
    // The root exists from the start with only the ObjectManager interface and is unmanaged, so
    // GetManagedObjects never lists it and no InterfacesAdded is sent for it.
    m_objects[QStringLiteral("/")] = Object{{{objectManagerInterface, {}}}, false};
}

bool DBusObjectTree::registerOnBus()
{
    // SubPath makes the bus pass calls for every path below "/" to handleMessage, so objects added
    // later need no registration of their own.
    return m_bus.registerVirtualObject(QStringLiteral("/"), this, QDBusConnection::SubPath);
}

void DBusObjectTree::addObject(const QString &path, const InterfaceMap &interfaces, bool managed)
{
    // An existing object at the same path is replaced outright; for a managed one, InterfacesAdded
    // is sent again from "/" with the full interface map.
    m_objects[path] = Object{interfaces, managed};
    if (managed)
        emitSignal(QStringLiteral("/"), objectManagerInterface, QStringLiteral("InterfacesAdded"),
                   {QVariant::fromValue(QDBusObjectPath(path)), QVariant::fromValue(interfaces)});
}

void DBusObjectTree::removeObject(const QString &path)
{
    const auto it = m_objects.find(path);
    if (it == m_objects.end())
        return;
    // Copied before erase, since the iterator and its element are gone afterwards;
    // InterfacesRemoved then names each interface the object had. A path that is not present emits
    // nothing.
    const Object removed = it->second;
    m_objects.erase(it);
    if (removed.managed)
        emitSignal(QStringLiteral("/"), objectManagerInterface, QStringLiteral("InterfacesRemoved"),
                   {QVariant::fromValue(QDBusObjectPath(path)), QStringList(removed.interfaces.keys())});
}

void DBusObjectTree::removeSubtree(const QString &path)
{
    QStringList doomed;
    const QString prefix = path + QLatin1Char('/');
    for (const auto &[objectPath, object] : m_objects) {
        // The appended slash keeps a sibling such as /a0 from counting as a child of /a.
        // Prepending reverses the map's sorted order, in which /a comes before /a/b, so children
        // are removed and announced before their parents.
        if (objectPath == path || objectPath.startsWith(prefix))
            doomed.prepend(objectPath); // map order puts children after parents
    }
    for (const QString &objectPath : doomed)
        removeObject(objectPath);
}

bool DBusObjectTree::hasObject(const QString &path) const
{
    return m_objects.contains(path);
}

QVariant DBusObjectTree::property(const QString &path, const QString &interface, const QString &name) const
{
    const auto it = m_objects.find(path);
    if (it == m_objects.end())
        return {};
    // An unknown path, interface or name gives an invalid QVariant.
    return it->second.interfaces.value(interface).value(name);
}

void DBusObjectTree::setProperties(const QString &path, const QString &interface, const QVariantMap &values)
{
    const auto it = m_objects.find(path);
    if (it == m_objects.end())
        return;
    // operator[] creates the interface when the object lacks it, so values can be set on an
    // interface that is not present yet.
    QVariantMap &properties = it->second.interfaces[interface];
    QVariantMap changed;
    for (auto value = values.begin(); value != values.end(); ++value) {
        // A key is skipped only when it is present with an equal value. For example, stored
        // {Connected:false} with values {Connected:false, RSSI:-60} stores and announces only
        // RSSI.
        if (properties.value(value.key()) == value.value() && properties.contains(value.key()))
            continue;
        properties.insert(value.key(), value.value());
        changed.insert(value.key(), value.value());
    }
    // No signal is sent when nothing changed, and the invalidated list is always empty here.
    if (!changed.isEmpty())
        emitSignal(path, propertiesInterface, QStringLiteral("PropertiesChanged"),
                   {interface, changed, QStringList()});
}

void DBusObjectTree::setProperty(const QString &path, const QString &interface, const QString &name,
                                 const QVariant &value)
{
    setProperties(path, interface, {{name, value}});
}

void DBusObjectTree::notifyProperty(const QString &path, const QString &interface, const QString &name,
                                    const QVariant &value)
{
    const auto it = m_objects.find(path);
    if (it == m_objects.end())
        return;
    it->second.interfaces[interface].insert(name, value);
    // Unlike setProperties, this sends even when the stored value is already equal, so each
    // repeated notification value reaches listeners.
    emitSignal(path, propertiesInterface, QStringLiteral("PropertiesChanged"),
               {interface, QVariantMap{{name, value}}, QStringList()});
}

void DBusObjectTree::removeProperty(const QString &path, const QString &interface, const QString &name)
{
    const auto it = m_objects.find(path);
    // Nothing is emitted when the object or the property is missing. Otherwise the property
    // appears only in the invalidated list, with an empty changed map.
    if (it == m_objects.end() || !it->second.interfaces[interface].remove(name))
        return;
    emitSignal(path, propertiesInterface, QStringLiteral("PropertiesChanged"),
               {interface, QVariantMap(), QStringList{name}});
}

void DBusObjectTree::setMethodHandler(const QString &interface, const QString &member, MethodHandler handler)
{
    // A later registration for the same interface and member replaces the earlier one.
    m_methods.insert(handlerKey(interface, member), std::move(handler));
}

void DBusObjectTree::setPropertyWriter(const QString &interface, const QString &name, PropertyWriter writer)
{
    m_writers.insert(handlerKey(interface, name), std::move(writer));
}

void DBusObjectTree::reply(const QDBusMessage &call, const QVariantList &arguments) const
{
    // The reply is built from the call so it answers that call's serial; with no arguments it is
    // an empty method return.
    QDBusMessage answer = call.createReply(arguments);
    m_bus.send(answer);
}

void DBusObjectTree::replyError(const QDBusMessage &call, const QString &name, const QString &text) const
{
    m_bus.send(call.createErrorReply(name, text));
}

QString DBusObjectTree::introspect(const QString &path) const
{
    QString xml;
    QTextStream out(&xml);
    const auto it = m_objects.find(path);
    if (it != m_objects.end()) {
        for (const QString &interface : it->second.interfaces.keys())
            out << "<interface name=\"" << interface << "\"/>\n";
    }
    // The root needs no extra slash because its prefix is already "/".
    const QString prefix = path == QLatin1String("/") ? path : path + QLatin1Char('/');
    QStringList children;
    for (const auto &[objectPath, object] : m_objects) {
        if (!objectPath.startsWith(prefix) || objectPath == prefix)
            continue;
        // Only the first segment after the prefix is listed, and only once. For path "/" with
        // objects /org/bluez/hci0 and /org/bluez/hci1, the single child node is org, even though
        // no object sits at /org.
        const QString child = objectPath.mid(prefix.size()).section(QLatin1Char('/'), 0, 0);
        if (!children.contains(child))
            children.append(child);
    }
    for (const QString &child : children)
        out << "<node name=\"" << child << "\"/>\n";
    return xml;
}

bool DBusObjectTree::handleMessage(const QDBusMessage &message, const QDBusConnection &)
{
    // Returning false leaves signals, replies and Introspect calls to QtDBus; every other call to
    // a path not in the map gets UnknownObject.
    if (message.type() != QDBusMessage::MethodCallMessage)
        return false;
    const QString &interface = message.interface();
    if (interface == introspectableInterface)
        return false; // answered by QtDBus through introspect()
    if (!m_objects.contains(message.path())) {
        replyError(message, QStringLiteral("org.freedesktop.DBus.Error.UnknownObject"),
                   QStringLiteral("No such object: %1").arg(message.path()));
        return true;
    }
    if (interface == propertiesInterface) {
        handleProperties(message);
        return true;
    }
    if (interface == objectManagerInterface && message.member() == QLatin1String("GetManagedObjects")) {
        handleGetManagedObjects(message);
        return true;
    }
    // Handlers are found by interface and member only, so the check below also requires the called
    // object to carry that interface. A handler that runs must send its own reply.
    const MethodHandler handler = m_methods.value(handlerKey(interface, message.member()));
    if (!handler || !m_objects.at(message.path()).interfaces.contains(interface)) {
        qWarning("fake bluetoothd: unknown method %s.%s on %s", qPrintable(interface),
                 qPrintable(message.member()), qPrintable(message.path()));
        replyError(message, QStringLiteral("org.freedesktop.DBus.Error.UnknownMethod"),
                   QStringLiteral("Unknown method %1.%2").arg(interface, message.member()));
        return true;
    }
    handler(message);
    return true;
}

void DBusObjectTree::handleProperties(const QDBusMessage &call)
{
    const QVariantList arguments = call.arguments();
    const QString interface = arguments.value(0).toString();
    // handleMessage has already checked that the path exists, so at() finds it.
    const InterfaceMap &interfaces = m_objects.at(call.path()).interfaces;
    const auto unknownInterface = [&] {
        replyError(call, QStringLiteral("org.freedesktop.DBus.Error.InvalidArgs"),
                   QStringLiteral("No such interface '%1'").arg(interface));
    };
    if (!interfaces.contains(interface)) {
        unknownInterface();
        return;
    }
    const QVariantMap &properties = interfaces.value(interface);
    const QString &member = call.member();
    if (member == QLatin1String("GetAll")) {
        // GetAll returns the map as a{sv}, while Get below wraps the single value in QDBusVariant
        // so it goes out as a variant.
        reply(call, {properties});
        return;
    }
    const QString name = arguments.value(1).toString();
    if (member == QLatin1String("Get")) {
        if (!properties.contains(name)) {
            replyError(call, QStringLiteral("org.freedesktop.DBus.Error.InvalidArgs"),
                       QStringLiteral("No such property '%1'").arg(name));
            return;
        }
        reply(call, {QVariant::fromValue(QDBusVariant(properties.value(name)))});
        return;
    }
    if (member == QLatin1String("Set")) {
        // Set needs a writer registered for the interface and property name. The tree stores
        // nothing itself, so any change to the value is left to the writer, and a non-empty text
        // from it becomes an org.bluez.Error.Failed reply.
        const PropertyWriter writer = m_writers.value(handlerKey(interface, name));
        if (!writer) {
            replyError(call, QStringLiteral("org.freedesktop.DBus.Error.PropertyReadOnly"),
                       QStringLiteral("Property '%1' is not writable").arg(name));
            return;
        }
        // The incoming value arrives wrapped as a D-Bus variant and is unwrapped before it reaches
        // the writer.
        const QVariant value = qvariant_cast<QDBusVariant>(arguments.value(2)).variant();
        const QString error = writer(call.path(), value);
        if (error.isEmpty())
            reply(call);
        else
            replyError(call, QStringLiteral("org.bluez.Error.Failed"), error);
        return;
    }
    // Any other member of the Properties interface is rejected.
    replyError(call, QStringLiteral("org.freedesktop.DBus.Error.UnknownMethod"),
               QStringLiteral("Unknown method %1").arg(member));
}

void DBusObjectTree::handleGetManagedObjects(const QDBusMessage &call)
{
    ManagedObjectMap objects;
    // Only managed objects are included, so the root and any other unmanaged object stay out of
    // the reply.
    for (const auto &[path, object] : m_objects) {
        if (object.managed)
            objects.insert(QDBusObjectPath(path), object.interfaces);
    }
    reply(call, {QVariant::fromValue(objects)});
}

void DBusObjectTree::emitSignal(const QString &path, const QString &interface, const QString &name,
                                const QVariantList &arguments) const
{
    // The signal goes out with the given object path as its source; the ObjectManager signals pass
    // "/".
    QDBusMessage signal = QDBusMessage::createSignal(path, interface, name);
    signal.setArguments(arguments);
    m_bus.send(signal);
}
