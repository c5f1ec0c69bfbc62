// A stand-in for bluetoothd on a private bus, for tests and benchmarks of the BLE central.
//
//   bluetoothd --version        prints the BlueZ version Qt checks before choosing its D-Bus backend
//   bluetoothd [--group 1|3|4] [--two-adapters]  serves org.bluez on $DBUS_SYSTEM_BUS_ADDRESS until
//   terminated

#include "fake_bluez.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDBusConnection>
#include <cstdio>
#include <cstring>

int main(int argc, char **argv)
{
    // Qt runs `/proc/<pid>/exe --version` and parses the whole output as a version number.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--version") == 0) {
            std::puts("5.66");
            return 0;
        }
    }

    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    const QCommandLineOption groupOption(
        QStringLiteral("group"), QStringLiteral("UUID group of the bridge: 1 (FFF0), 3 or 4 (6E400001)."),
        QStringLiteral("number"), QStringLiteral("1"));
    const QCommandLineOption addressOption(QStringLiteral("address"),
                                           QStringLiteral("Address of the bridge."),
                                           QStringLiteral("address"), QStringLiteral("C0:FF:EE:00:00:01"));
    const QCommandLineOption nameOption(QStringLiteral("name"),
                                        QStringLiteral("Advertised name of the bridge."),
                                        QStringLiteral("name"), QStringLiteral("PACK-V16-FAKE"));
    const QCommandLineOption twoAdaptersOption(
        QStringLiteral("two-adapters"),
        QStringLiteral("Two adapters: the devices in range of hci1, nothing in range of hci0."));
    parser.addOptions({groupOption, addressOption, nameOption, twoAdaptersOption});
    parser.process(app);

    FakeBluez::Options options;
    options.profile = BridgeProfile::forGroup(parser.value(groupOption).toInt());
    options.bridgeAddress = parser.value(addressOption).toUpper();
    options.bridgeName = parser.value(nameOption);
    options.twoAdapters = parser.isSet(twoAdaptersOption);
    if (!options.profile.isValid()) {
        std::fprintf(stderr, "bluetoothd (fake): unknown UUID group %s\n",
                     qPrintable(parser.value(groupOption)));
        return 2;
    }

    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected()) {
        std::fprintf(stderr, "bluetoothd (fake): no system bus: %s\n", qPrintable(bus.lastError().message()));
        return 1;
    }
    FakeBluez bluez(bus, options);
    if (!bluez.start())
        return 1;
    return app.exec();
}
