/*
 * Builds the GATT table a simulated board reports for one serial bridge group. simulatedGatt()
 * asks serialBridge() for the group's table: the generic services come first and the group's
 * serial service with its characteristics is appended last. The three serial fields name the same
 * strings as the table's entries. When upper case is asked for, every UUID is rewritten, both in
 * the table and in those fields, so they still match one another.
 */
#include "simulated_gatt.h"

namespace {

// A 16-bit UUID as four digits, or in the full form on the Bluetooth base UUID.
QString uuid16Text(const char *uuid16, bool shortForm)
{
    if (shortForm)
        return QString::fromLatin1(uuid16);
    // For example "fff0" becomes "0000fff0-0000-1000-8000-00805f9b34fb", the long form of the same
    // UUID.
    return QStringLiteral("0000%1-0000-1000-8000-00805f9b34fb").arg(QLatin1String(uuid16));
}

// Generic Access and Device Information, as every board has them ahead of its serial service.
QList<GattServiceInfo> genericServices(bool shortForm)
{
    return {
        {uuid16Text("1800", shortForm), {uuid16Text("2a00", shortForm), uuid16Text("2a01", shortForm)}},
        {uuid16Text("180a", shortForm),
         {uuid16Text("2a29", shortForm), uuid16Text("2a24", shortForm), uuid16Text("2a26", shortForm)}},
    };
}

SimulatedGatt serialBridge(int uuidGroup)
{
    SimulatedGatt gatt;
    QStringList characteristics;
    switch (uuidGroup) {
    case 1:
    case 2: {
        // Groups 1 and 2 use the same 16-bit UUIDs; group 2 reports them as four-digit strings and
        // group 1 in the long form.
        const bool shortForm = uuidGroup == 2;
        gatt.services = genericServices(shortForm);
        gatt.serialService = uuid16Text("fff0", shortForm);
        gatt.notifyCharacteristic = uuid16Text("fff1", shortForm);
        gatt.writeCharacteristic = uuid16Text("fff2", shortForm);
        characteristics = {gatt.notifyCharacteristic, gatt.writeCharacteristic};
        break;
    }
    case 3:
        gatt.services = genericServices(false);
        gatt.serialService = QStringLiteral("55535343-fe7d-4ae5-8fa9-9fafd205e455");
        gatt.notifyCharacteristic = QStringLiteral("49535343-1e4d-4bd9-ba61-23c647249616");
        gatt.writeCharacteristic = QStringLiteral("49535343-8841-43f4-a8d4-ecbe34729bb3");
        // The service lists a third characteristic that is neither the write nor the notify one.
        characteristics = {gatt.notifyCharacteristic, gatt.writeCharacteristic,
                           QStringLiteral("49535343-aca3-481c-91ec-d85e28a60318")};
        break;
    case 4:
        // This make writes to ...0003 and notifies on ...0002.
        gatt.services = genericServices(false);
        gatt.serialService = QStringLiteral("6e400001-b5a3-f393-e0a9-e50e24dcca9e");
        gatt.notifyCharacteristic = QStringLiteral("6e400002-b5a3-f393-e0a9-e50e24dcca9e");
        gatt.writeCharacteristic = QStringLiteral("6e400003-b5a3-f393-e0a9-e50e24dcca9e");
        characteristics = {gatt.notifyCharacteristic, gatt.writeCharacteristic};
        break;
    // Any other group, 0 among them, gets a service that looks like group 3's but without its
    // third characteristic. The serial fields stay empty, and the early return skips the append
    // below.
    default:
        gatt.services = genericServices(false);
        gatt.services.append({QStringLiteral("49535343-fe7d-4ae5-8fa9-9fafd205e455"),
                              {QStringLiteral("49535343-1e4d-4bd9-ba61-23c647249616"),
                               QStringLiteral("49535343-8841-43f4-a8d4-ecbe34729bb3")}});
        return gatt;
    }
    // The serial service goes after the generic ones, so it is always the table's last entry.
    gatt.services.append({gatt.serialService, characteristics});
    return gatt;
}

} // namespace

SimulatedGatt simulatedGatt(int uuidGroup, bool upperCase)
{
    SimulatedGatt gatt = serialBridge(uuidGroup);
    // The serial fields are upper-cased together with the table so that comparing them with the
    // table's strings still finds a match.
    if (upperCase) {
        for (GattServiceInfo &service : gatt.services) {
            service.uuid = service.uuid.toUpper();
            for (QString &characteristic : service.characteristicUuids)
                characteristic = characteristic.toUpper();
        }
        gatt.serialService = gatt.serialService.toUpper();
        gatt.writeCharacteristic = gatt.writeCharacteristic.toUpper();
        gatt.notifyCharacteristic = gatt.notifyCharacteristic.toUpper();
    }
    return gatt;
}
