/*
 * Checks the device-name filter and how a UUID group is chosen from the services a connected
 * device reports. examineGroups returns one entry for each group it looks at, and the test judges
 * by the last entry. A usable last entry means the search stopped on a group whose write and
 * notify characteristics were both found.
 */
#include "core/ble/ble_central.h"
#include "core/ble/ble_config.h"

#include <QTest>

namespace {

GattServiceInfo service(const char *uuid, QStringList characteristics)
{
    return GattServiceInfo{QString::fromLatin1(uuid), std::move(characteristics)};
}

// The full 128-bit form of fff0. The data shows this form is matched as group 1, while the short
// "fff0" is matched as group 2.
const char *kFullFff0 = "0000fff0-0000-1000-8000-00805f9b34fb";

} // namespace

using Services = QList<GattServiceInfo>;

class TestBleConfig : public QObject
{
    Q_OBJECT

private slots:
    void nameFilter_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("valid");
        // Each passing row holds an upper-case V, HL or NB. The failing rows show that the match
        // is case-sensitive and that H and L must be adjacent.
        QTest::newRow("V") << "PACK-VOLT" << true;
        QTest::newRow("HL") << "HL-PACK" << true;
        QTest::newRow("NB") << "xNBx" << true;
        QTest::newRow("lower-case v") << "pack-volt" << false;
        QTest::newRow("lower-case hl") << "hl" << false;
        QTest::newRow("H and L apart") << "H-L" << false;
        QTest::newRow("empty") << "" << false;
    }

    void nameFilter()
    {
        QFETCH(QString, name);
        QTEST(BleConfig::isValidDevice(name), "valid");
    }

    void groupSelection_data()
    {
        QTest::addColumn<Services>("services");
        QTest::addColumn<int>("group"); // 1-based; 0: none usable
        QTest::addColumn<QString>("write");
        QTest::addColumn<QString>("notify");

        // In every usable row, the write and notify UUIDs come back exactly as reported, case
        // included. In group 2, fff2 is written and fff1 notifies, whatever order the device lists
        // them in.
        QTest::newRow("short form picks group 2")
            << Services{service("1800", {"2a00"}), service("fff0", {"fff1", "fff2"})} << 2 << "fff2"
            << "fff1";
        QTest::newRow("full form picks group 1")
            << Services{service(kFullFff0, {"0000fff1-0000-1000-8000-00805f9b34fb",
                                            "0000fff2-0000-1000-8000-00805f9b34fb"})}
            << 1 << "0000fff2-0000-1000-8000-00805f9b34fb"
            << "0000fff1-0000-1000-8000-00805f9b34fb";
        QTest::newRow("upper-case report still matches")
            << Services{service("FFF0", {"FFF2", "FFF1"})} << 2 << "FFF2"
            << "FFF1";
        QTest::newRow("group 4 writes to 0003 and listens on 0002")
            << Services{service(
                   "6e400001-b5a3-f393-e0a9-e50e24dcca9e",
                   {"6e400002-b5a3-f393-e0a9-e50e24dcca9e", "6e400003-b5a3-f393-e0a9-e50e24dcca9e"})}
            << 4 << "6e400003-b5a3-f393-e0a9-e50e24dcca9e"
            << "6e400002-b5a3-f393-e0a9-e50e24dcca9e";
        // Only the first group-2 service is examined; the later complete one is never reached.
        QTest::newRow("first matching service incomplete")
            << Services{service("fff0", {"fff1"}), service("fff0", {"fff1", "fff2"})} << 0 << ""
            << "";
        QTest::newRow("incomplete group 2, complete group 3")
            << Services{service("fff0", {"fff1"}), service("55535343-fe7d-4ae5-8fa9-9fafd205e455",
                                                           {"49535343-1e4d-4bd9-ba61-23c647249616",
                                                            "49535343-8841-43f4-a8d4-ecbe34729bb3"})}
            << 3 << "49535343-8841-43f4-a8d4-ecbe34729bb3"
            << "49535343-1e4d-4bd9-ba61-23c647249616";
        // A service whose UUID starts like the group-3 characteristics is not taken as the group-3
        // service, so only the service UUID itself selects a group.
        QTest::newRow("characteristic prefix is not a service")
            << Services{service(
                   "49535343-fe7d-4ae5-8fa9-9fafd205e455",
                   {"49535343-1e4d-4bd9-ba61-23c647249616", "49535343-8841-43f4-a8d4-ecbe34729bb3"})}
            << 0 << ""
            << "";
        QTest::newRow("nothing") << Services{service("180a", {"2a29"})} << 0 << ""
                                 << "";
    }

    void groupSelection()
    {
        QFETCH(Services, services);
        QFETCH(int, group);
        const auto examined = BleConfig::examineGroups(services);
        // An empty result means no group was examined. Otherwise the last entry is the one the
        // search stopped on.
        const bool usable = !examined.isEmpty() && examined.last().usable();
        QCOMPARE(usable, group > 0);
        if (usable) {
            // groupIndex counts from 0, while the data column counts groups from 1.
            QCOMPARE(examined.last().groupIndex + 1, group);
            QTEST(*examined.last().writeUuid, "write");
            QTEST(*examined.last().notifyUuid, "notify");
        }
    }
};

QTEST_GUILESS_MAIN(TestBleConfig)
#include "tst_ble_config.moc"
