/*
 * Tests that DeviceBinding keeps a bound device as two keys, "bound_device_name" and
 * "bound_device_id", in a key-value store. load() returns a device only while both keys are
 * present, and clear() empties it. Each test uses a fresh in-memory store, so every test starts
 * with nothing bound.
 */
#include "core/ble/device_binding.h"
#include "core/storage/memory_key_value_store.h"

#include <QTest>

class TestDeviceBinding : public QObject
{
    Q_OBJECT

private slots:
    void saveLoadClear()
    {
        MemoryKeyValueStore store;
        DeviceBinding binding(store);
        QCOMPARE(binding.load(), std::nullopt);

        binding.save("BMS-V16", "C0:FF:EE:00:00:01");
        QCOMPARE(binding.load(), BoundDevice({"BMS-V16", "C0:FF:EE:00:00:01"}));
        QCOMPARE(store.value("bound_device_name"), QStringLiteral("BMS-V16"));
        QCOMPARE(store.value("bound_device_id"), QStringLiteral("C0:FF:EE:00:00:01"));

        // save() does not check its texts, so an empty name still loads back as a bound device.
        binding.save("", "AA:BB"); // empty texts are kept as they are
        QCOMPARE(binding.load(), BoundDevice({"", "AA:BB"}));

        binding.clear();
        QCOMPARE(binding.load(), std::nullopt);
        QCOMPARE(store.value("bound_device_id"), std::nullopt);
    }

    // Either key alone, as a crash between the two writes could leave it, loads as no binding
    // rather than as a device with a missing part.
    void halfBindingIsNone()
    {
        MemoryKeyValueStore store;
        store.setValue("bound_device_id", "C0:FF:EE:00:00:01");
        QCOMPARE(DeviceBinding(store).load(), std::nullopt);
        store.remove("bound_device_id");
        store.setValue("bound_device_name", "BMS-V16");
        QCOMPARE(DeviceBinding(store).load(), std::nullopt);
    }
};

QTEST_GUILESS_MAIN(TestDeviceBinding)
#include "tst_device_binding.moc"
