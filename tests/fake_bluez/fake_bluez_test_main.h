#pragma once

#include "fake_bluez_environment.h"

#include <QCoreApplication>
#include <QTest>

// main() of a QtTest over the fake BlueZ: the private bus must be up, and DBUS_SYSTEM_BUS_ADDRESS
// pointing at it, before anything in this process opens the system bus. `Test` is constructed with the
// environment.
template <typename Test> int runTestOnFakeBluez(int argc, char **argv, const QString &bluetoothdPath)
{
    QCoreApplication app(argc, argv);
    FakeBluezEnvironment environment(bluetoothdPath);
    QString error;
    if (!environment.startBus(&error)) {
        qCritical("cannot set up the private bus: %s", qPrintable(error));
        return 1;
    }
    Test test(environment);
    return QTest::qExec(&test, argc, argv);
}
