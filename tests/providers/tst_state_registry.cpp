#include "app_rig.h"

#include <QTest>
#include <stdexcept>

using namespace std::chrono_literals;

class TstStateRegistry : public QObject
{
    Q_OBJECT

private slots:
    // A computation that throws once left the registry "computing" for ever: every later write was
    // held back and never applied.
    void aThrowingComputationHoldsNoWriteBack()
    {
        StateRegistry registry;
        ValueCell<int> cell(registry, 0);
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, registry.compute([&] {
            cell.set(1);
            throw std::runtime_error("computation failed");
        }));
        QVERIFY(!registry.isComputing());
        QCOMPARE(cell.value(), 1); // the write made before the throw
        cell.set(2);
        QCOMPARE(cell.value(), 2);

        // Nested: the outer computation still defers, and applies both once it ends.
        registry.compute([&] {
            try {
                registry.compute([&] {
                    cell.set(3);
                    throw std::runtime_error("inner failed");
                });
            } catch (const std::runtime_error &) {
            }
            QCOMPARE(cell.value(), 2);
            cell.set(4);
        });
        QCOMPARE(cell.value(), 4);
    }

    // Reading cells (as view models do) starts nothing; start() starts what it is asked for, once.
    void backgroundWorkRunsOnlyFromStart()
    {
        AppRig rig(AppRig::bound());
        rig.state.bleAdapterOnProvider();
        rig.state.rssiProvider();
        rig.state.bmsProvider();
        rig.clock.advance(5s);
        QVERIFY(!rig.state.isStarted());
        QVERIFY(!rig.state.pollingProvider() && !rig.state.autoConnectProvider());
        QVERIFY(!rig.state.autoReconnectProvider());
        QVERIFY(!rig.state.isConnectedProvider().value());
        QVERIFY(rig.state.rssiProvider().value().isLoading());

        rig.state.start(AppRig::kAutomaticConnection);
        const AutoConnect *autoConnect = rig.state.autoConnectProvider();
        rig.state.start(AppRig::kAutomaticConnection); // what runs already is not started twice
        QVERIFY(autoConnect && rig.state.autoConnectProvider() == autoConnect);
        QVERIFY(rig.state.autoReconnectProvider());
        QVERIFY(!rig.state.pollingProvider());
        rig.clock.advance(5s);
        QVERIFY(rig.state.isConnectedProvider().value());
        QCOMPARE(rig.statusReads(), 0);
    }
};

QTEST_GUILESS_MAIN(TstStateRegistry)
#include "tst_state_registry.moc"
