#pragma once

#include "core/ble/ble_central.h"
#include "sim/simulation_options.h"

#include <QList>
#include <memory>

class Clock;
class SimulatedBleCentral;

// The options of pack `index` (0-based) of a simulated bank whose first pack has `first`: the first pack
// is `first` as given; each further one takes the next identifier (the first's MAC address counted up,
// or the first's identifier with "-2", "-3"... when it is no MAC address), its name with the same suffix,
// the next seed and a capacity of its own, and no scenario. The bridge make, MTU and faults are shared.
SimulationOptions simulatedPackOptions(const SimulationOptions &first, int index);

// The simulated central both programs run on: one board with `packs` == 1 (a SimulatedBleCentral,
// exactly as without a bank), else a SimulatedBank of `packs` boards.
std::unique_ptr<BleCentral> makeSimulatedCentral(Clock &clock, const SimulationOptions &first, int packs);

// A BLE central with several simulated boards in range, one SimulatedBleCentral each, built from
// simulatedPackOptions(). Each board links on its own: any number of them may be linked at the same time,
// one link each, so a manager per board can run on this one central.
//
// Calls naming a device go to the board with that identifier; a connect to any other identifier fails at
// once as not found (notFoundError()), and the other per-device calls fail as for a device that is not
// linked. The boards' link and
// notification signals are passed on as they are. Scans run on every board; scanResultsChanged carries
// the distinct devices of all boards in order of first sighting. The adapter is shared: the adapter knobs
// act on every board and adapterStateChanged comes once per change.
class SimulatedBank : public BleCentral
{
    Q_OBJECT

public:
    SimulatedBank(Clock &clock, const SimulationOptions &first, int packs, QObject *parent = nullptr);
    ~SimulatedBank() override;

    int packCount() const { return int(m_boards.size()); }
    // Board `index` (0-based) with its VirtualBms and its fault knobs; those for the link and the board
    // act on that board only.
    SimulatedBleCentral &board(int index) { return *m_boards.at(index); }
    bool isScanning() const;

    AdapterState adapterState() const override;
    QFuture<void> startScan(std::chrono::milliseconds limit) override;
    QFuture<void> stopScan() override;
    QString platformName(const QString &id) const override;
    QFuture<void> connectToDevice(const QString &id, std::chrono::milliseconds timeout) override;
    QFuture<void> disconnectFromDevice(const QString &id) override;
    bool isConnected(const QString &id) const override;
    QFuture<int> requestMtu(const QString &id) override;
    QFuture<QList<GattServiceInfo>> discoverServices(const QString &id) override;
    QFuture<void> enableNotifications(const QString &id, const QString &serviceUuid,
                                      const QString &characteristicUuid) override;
    QFuture<void> writeWithoutResponse(const QString &id, const QString &serviceUuid,
                                       const QString &characteristicUuid, const QByteArray &chunk) override;
    QFuture<int> readRssi(const QString &id) override;

    // As SimulatedBleCentral's, on every board.
    void setAdapterPowered(bool on);
    void setScanStartFails(bool fails);
    // One scanFailed signal with this text; the scan goes on.
    void reportScanError(const QString &error);

private:
    SimulatedBleCentral *boardWithId(const QString &id) const;
    QFuture<void> waitForAll(QList<QFuture<void>> futures);
    template <typename T> QFuture<T> failNotLinked();
    QFuture<void> connectToNobody(QString id);
    void mergeScanResults(const QList<ScanResult> &results);

    Clock &m_clock;
    QList<SimulatedBleCentral *> m_boards;
    QList<ScanResult> m_scanResults;
};
