#pragma once

#include "core/ble/ble_central.h"
#include "sim/simulated_gatt.h"
#include "sim/simulation_options.h"

#include <QHash>

class Clock;
class ClockTimer;
class DelayLine;
class VirtualBms;

// A BLE central with one simulated BMS board in range, everything timed by the injected clock.
//
// The board advertises under the configured name and identifier (not while it is linked, as such
// bridges do). Its GATT table holds one or two generic services and then the serial service of the
// configured bridge make. Chunks written to the write characteristic reach a VirtualBms after the link
// latency; each answer comes back the same way as notifications of at most MTU - 3 bytes, and only
// while notifications are enabled. The link starts at the default ATT MTU of 23 and gets the configured
// MTU from requestMtu(). Characteristics must be named by the texts discoverServices() gave on the
// current link. Names of devices are known once a scan has seen them. A connect to an identifier that is
// neither the board's nor a bystander's fails at once as not found (notFoundError()).
//
// The faults and the scenario of the options act on the board from the start (SimulationFault,
// SimulationScenario; the scenario's outages take the board out of reach). The public setters below
// are fault knobs for tests; a knob that changes the link or the adapter reports it through the signals
// in a later turn of the event loop.
class SimulatedBleCentral : public BleCentral
{
    Q_OBJECT

public:
    enum class ConnectFault {
        None,
        NeverUp, // the link never comes up: connectToDevice fails once its timeout has passed
        Refused, // the board refuses: connectToDevice fails after a short while
    };

    explicit SimulatedBleCentral(Clock &clock, const SimulationOptions &options = {},
                                 QObject *parent = nullptr);
    ~SimulatedBleCentral() override;

    VirtualBms &bms() { return *m_bms; }
    const SimulationOptions &options() const { return m_options; }
    bool isScanning() const;

    AdapterState adapterState() const override;
    bool serviceRunning() const override { return m_serviceRunning; }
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

    // Adapter off drops any link, ends the scan and makes startScan and connectToDevice fail.
    void setAdapterPowered(bool on);
    // An adapter unplugged, or the Bluetooth service stopped: the adapter is Unavailable, as when off.
    void setAdapterPresent(bool present);
    void setServiceRunning(bool running);
    // While set, startScan fails.
    void setScanStartFails(bool fails);
    // One scanFailed signal with this text; the scan goes on.
    void reportScanError(const QString &error);
    // While false, scans do not see the board.
    void setBoardAdvertising(bool advertising);
    // Out of reach (gone out of range): the link drops, scans do not see the board, and a connect to it
    // waits for it to come back within its timeout, linking then as usual.
    void setBoardInReach(bool inReach);
    bool isBoardInReach() const { return m_boardInReach; }
    // Another board of the same make in place of this one (same values and parameters, another
    // identifier), as a user who swaps boards sees it; only while no link is up.
    void setBoardId(const QString &id);
    // Another device in range, seen by scans (e.g. one with an empty name); connecting to it times out.
    void addBystander(const ScanResult &device);
    // The bridge make (1..4) the board presents from its next service discovery; 0: only unrelated services.
    void setUuidGroup(int group);
    void setConnectFault(ConnectFault fault);
    // How long a successful connect takes (default 600 ms).
    void setConnectLatency(std::chrono::milliseconds latency);
    // While set, discoverServices fails on a link that stays up.
    void setDiscoveryFails(bool fails);
    // While set, requestMtu fails and the link stays at 20-byte payloads.
    void setMtuRefused(bool refused);
    // The next `times` calls of enableNotifications fail.
    void refuseNotifications(int times);
    // While set, the bridge sends the board's answers even where enabling notifications failed, as some
    // bridges do.
    void setSendsUnasked(bool sends);
    // The board drops the link now, as when it goes out of range: later writes fail.
    void dropLink();
    // One-way delay of the link, for written chunks and for notifications (default 15 ms).
    void setLinkLatency(std::chrono::milliseconds latency);
    // Extra time the board takes before each answer (default 0).
    void setAnswerDelay(std::chrono::milliseconds delay);
    // While set, the board's answers are lost.
    void setAnswersSwallowed(bool swallowed);
    // The board's next `count` answers are lost; the ones after arrive.
    void swallowNextAnswers(int count);
    // The next `count` answers arrive cut in two notifications each.
    void splitNextAnswers(int count);
    // The ATT MTU granted from the next MTU request on, and the bridge's behaviours from now on.
    void setGrantedMtu(int mtu) { m_options.mtu = mtu; }
    void setBridges(const QList<SimulationBridge> &bridges) { m_options.bridges = bridges; }
    // One notification of these bytes on the notify characteristic, as from a confused bridge.
    void sendGarbageNotification(const QByteArray &bytes = QByteArrayLiteral("\x00\xFF\x55\xAA\x13\x37"));

signals:
    // A chunk the link accepted for the board, as written (for tests that look at chunking).
    void chunkWritten(const QByteArray &chunk);

private:
    struct Link
    {
        bool up = false;
        quint64 generation = 0; // changes whenever the link comes up or goes down
        int mtu = 23;
        bool servicesDiscovered = false;
        bool notifying = false;
    };

    QFuture<void> runConnect(QString id, std::chrono::milliseconds timeout);
    QFuture<void> runDisconnect(QString id);
    QFuture<int> runRequestMtu(QString id);
    QFuture<QList<GattServiceInfo>> runDiscoverServices(QString id);
    QFuture<void> runEnableNotifications(QString id, QString serviceUuid, QString characteristicUuid);
    QFuture<int> runReadRssi(QString id);
    QFuture<void> finishLater(QString error);

    void requireLink(const QString &id, quint64 generation) const;
    QString writeRefusal(const QString &id, const QString &serviceUuid, const QString &characteristicUuid,
                         qsizetype size) const;
    bool hasCharacteristic(const QString &serviceUuid, const QString &characteristicUuid) const;
    int payloadSize() const { return m_link.mtu - 3; }

    void bringLinkUp();
    void takeLinkDown();
    void deliverToBoard(quint64 generation, const QByteArray &chunk);
    void sendAnswer(const QByteArray &answer);
    void sendPieces(const QByteArray &bytes);
    void forgetHeldAnswer();
    bool hasBridge(SimulationBridge bridge) const { return m_options.bridges.contains(bridge); }
    void notify(quint64 generation, const QByteArray &value);

    QFuture<void> awaitBoardInReach(quint64 attempt, qint64 deadlineMs);
    void followOutages();

    void scanTick();
    void endScan();
    int rssiNow(int baseDbm, int deviceIndex) const;
    template <typename Signal, typename... Args> void post(Signal signal, Args... args);
    void updateAdapterState();

    Clock &m_clock;
    SimulationOptions m_options;
    VirtualBms *m_bms;
    DelayLine *m_toBoard;
    DelayLine *m_fromBoard;
    SimulatedGatt m_gatt;
    AdapterState m_adapterState = AdapterState::On;
    bool m_adapterPowered = true;
    bool m_adapterPresent = true;
    bool m_serviceRunning = true;

    ClockTimer *m_scanTick;
    ClockTimer *m_scanEnd;
    QList<ScanResult> m_scanResults;
    QHash<QString, QString> m_seenNames;
    bool m_boardAdvertising = true;
    bool m_boardInReach = true;
    QList<ScanResult> m_bystanders;
    int m_boardRssiDbm;
    // The scenario's spans out of reach, from the start of the simulation, and the timer that plays them.
    QList<OutOfReach> m_outages;
    qint64 m_startMs = 0;
    ClockTimer *m_outageTimer;

    Link m_link;
    quint64 m_connectAttempts = 0;

    bool m_scanStartFails = false;
    ConnectFault m_connectFault = ConnectFault::None;
    std::chrono::milliseconds m_connectLatency{600};
    bool m_mtuRefused = false;
    bool m_discoveryFails = false;
    int m_notificationRefusals = 0;
    bool m_sendsUnasked = false;
    std::chrono::milliseconds m_linkLatency{15};
    std::chrono::milliseconds m_answerDelay{0};
    bool m_answersSwallowed = false;
    int m_answersToSwallow = 0;
    int m_answersToSplit = 0;
    // Answers the board sent over this central's life; the bridge behaviours pick every n-th.
    quint64 m_answersSent = 0;
    // What the bridge sent off, an answer or two coalesced ones at a time; lost-piece picks every 20th.
    quint64 m_piecedSends = 0;
    // An answer the coalescing bridge keeps back for the next one, and the timer that sends it alone.
    QByteArray m_heldAnswer;
    ClockTimer *m_coalesceTimer;
};
