/*
 * Simulates a BLE central with one virtual BMS board, with all timing taken from the injected
 * clock. Scanning runs on two timers: one repeats sightings and the other ends the scan. Connects
 * run as coroutines numbered by m_connectAttempts, so a later connect or disconnect can abandon a
 * waiting one. Each link gets a new m_link.generation, and every delayed step checks it so that
 * work from an old link is dropped. Written chunks pass through m_toBoard into VirtualBms; its
 * answers are reshaped by the bridge behaviours and return through m_fromBoard as notifications.
 */
#include "simulated_ble_central.h"

#include "core/async/async.h"
#include "core/time/clock.h"
#include "delay_line.h"
#include "seeded_noise.h"
#include "virtual_bms.h"

#include <algorithm>

using namespace std::chrono_literals;

namespace {

constexpr auto kFirstSighting = 300ms;
constexpr auto kAdvertisingPeriod = 1s;
constexpr auto kRefusalDelay = 200ms;
constexpr auto kDisconnectLatency = 50ms;
constexpr auto kMtuLatency = 40ms;
constexpr auto kDiscoveryLatency = 250ms;
constexpr auto kNotificationSetupLatency = 30ms;
constexpr auto kRssiLatency = 20ms;
constexpr int kDefaultAttMtu = 23;
// The simulated bridge behaviours (--sim-bridge): see SimulationBridge.
constexpr auto kPieceSpacing = 40ms;
constexpr auto kCoalesceHold = 1500ms;
constexpr int kCoalesceEvery = 4;
constexpr int kNoiseEvery = 3;
constexpr int kLostPieceEvery = 20;
// How often a connect waiting for a board out of reach looks again.
constexpr auto kReachPoll = 100ms;

// Keys for separate seeded streams: the board's base RSSI uses kBoardRssi, and the jitter of
// device i uses kRssiJitter + i, so each device jitters on its own without ever sharing the base
// key.
enum RssiKey : std::uint64_t { kBoardRssi = 101, kRssiJitter };

const QString kNotConnected = QStringLiteral("device not connected");

} // namespace

// The board's base RSSI is drawn once from the seed, between -72 and -52 dBm, so the same seed
// always gives the same signal level; m_startMs anchors the scenario's outage times to
// construction.
SimulatedBleCentral::SimulatedBleCentral(Clock &clock, const SimulationOptions &options, QObject *parent)
    : BleCentral(parent), m_clock(clock), m_options(options),
      m_bms(new VirtualBms(clock, options.seed, options.designCapacityDeciAh, this)),
      m_toBoard(new DelayLine(clock, this)), m_fromBoard(new DelayLine(clock, this)),
      m_gatt(simulatedGatt(options.uuidGroup, options.upperCaseUuids)), m_scanTick(clock.createTimer(this)),
      m_scanEnd(clock.createTimer(this)),
      m_boardRssiDbm(int(seeded::between(options.seed, kBoardRssi, -72, -52))), m_startMs(clock.elapsedMs()),
      m_outageTimer(clock.createTimer(this)), m_coalesceTimer(clock.createTimer(this))
{
    m_coalesceTimer->setSingleShot(true);
    // std::exchange empties m_heldAnswer before the send, so a later sendAnswer finds nothing held
    // and does not prepend it a second time.
    connect(m_coalesceTimer, &ClockTimer::timeout, this,
            [this] { sendPieces(std::exchange(m_heldAnswer, {})); });
    m_bms->setFaults(options.faults);
    m_bms->setScenario(options.scenario);
    connect(m_scanTick, &ClockTimer::timeout, this, &SimulatedBleCentral::scanTick);
    m_scanEnd->setSingleShot(true);
    connect(m_scanEnd, &ClockTimer::timeout, this, &SimulatedBleCentral::endScan);
    m_outageTimer->setSingleShot(true);
    connect(m_outageTimer, &ClockTimer::timeout, this, &SimulatedBleCentral::followOutages);
    // Called once at construction so that an outage starting at 0 takes effect at once and the
    // timer is armed for the first change.
    if (options.scenario) {
        m_outages = scenarioOutages(*options.scenario);
        followOutages();
    }
}

SimulatedBleCentral::~SimulatedBleCentral() = default;

// Signals caused by a call go out in a later turn of the event loop, never inside the call.
template <typename Signal, typename... Args> void SimulatedBleCentral::post(Signal signal, Args... args)
{
    QMetaObject::invokeMethod(
        this, [this, signal, args...]() { emit(this->*signal)(args...); }, Qt::QueuedConnection);
}

QFuture<void> SimulatedBleCentral::finishLater(QString error)
{
    // An empty error finishes the future normally; any other text fails it with a BleError
    // carrying that text.
    co_await readyFuture();
    if (!error.isEmpty())
        throw BleError(error);
}

// --- adapter and scanning ---

AdapterState SimulatedBleCentral::adapterState() const
{
    return m_adapterState;
}

void SimulatedBleCentral::setAdapterPowered(bool on)
{
    m_adapterPowered = on;
    updateAdapterState();
}

void SimulatedBleCentral::setAdapterPresent(bool present)
{
    m_adapterPresent = present;
    updateAdapterState();
}

void SimulatedBleCentral::setServiceRunning(bool running)
{
    if (running == m_serviceRunning)
        return;
    m_serviceRunning = running;
    post(&BleCentral::serviceRunningChanged, running);
    updateAdapterState();
}

void SimulatedBleCentral::updateAdapterState()
{
    // Service stopped or adapter absent wins over power: a powered adapter with the service
    // stopped is Unavailable, not On.
    const AdapterState state = !m_serviceRunning || !m_adapterPresent ? AdapterState::Unavailable
                               : m_adapterPowered                     ? AdapterState::On
                                                                      : AdapterState::Off;
    // Nothing is posted when the state does not change, so repeating setAdapterPowered(true) emits
    // no signal.
    if (state == m_adapterState)
        return;
    m_adapterState = state;
    // Any state but On ends the scan and drops the link; the link's connectionStateChanged is
    // posted before adapterStateChanged, so listeners see the link go down first.
    if (state != AdapterState::On) {
        endScan();
        if (m_link.up)
            takeLinkDown();
    }
    post(&BleCentral::adapterStateChanged, state);
}

bool SimulatedBleCentral::isScanning() const
{
    // Only the end timer counts: it runs from startScan until the limit passes or endScan stops
    // it.
    return m_scanEnd->isActive();
}

QFuture<void> SimulatedBleCentral::startScan(std::chrono::milliseconds limit)
{
    if (m_adapterState != AdapterState::On)
        return finishLater(QStringLiteral("Bluetooth adapter is off"));
    if (m_scanStartFails)
        return finishLater(QStringLiteral("scan could not be started"));
    // Each scan starts empty, so a device is reported again only once this scan sights it; the
    // first sighting comes 300 ms in.
    m_scanResults.clear();
    m_scanTick->start(kFirstSighting);
    m_scanEnd->start(limit);
    return finishLater({});
}

QFuture<void> SimulatedBleCentral::stopScan()
{
    endScan();
    return finishLater({});
}

void SimulatedBleCentral::endScan()
{
    m_scanTick->stop();
    m_scanEnd->stop();
}

void SimulatedBleCentral::scanTick()
{
    // Rearmed first, so every tick after the first follows a full advertising period.
    m_scanTick->start(kAdvertisingPeriod);
    QList<ScanResult> inRange;
    // The board is seen only while advertising, in reach and unlinked; bystanders are seen on
    // every tick.
    if (m_boardAdvertising && m_boardInReach && !m_link.up)
        inRange.append({m_options.deviceId, m_options.deviceName, rssiNow(m_boardRssiDbm, 0)});
    for (int i = 0; i < m_bystanders.size(); ++i)
        inRange.append({m_bystanders[i].id, m_bystanders[i].name, rssiNow(m_bystanders[i].rssi, i + 1)});

    // The copy lets the signal go out only when a device is new or its RSSI changed.
    const QList<ScanResult> before = m_scanResults;
    for (const ScanResult &sighting : std::as_const(inRange)) {
        // Names are never cleared by startScan, so platformName still answers for devices seen by
        // earlier scans.
        m_seenNames.insert(sighting.id, sighting.name);
        auto known = std::find_if(m_scanResults.begin(), m_scanResults.end(),
                                  [&](const ScanResult &r) { return r.id == sighting.id; });
        if (known == m_scanResults.end())
            m_scanResults.append(sighting);
        else
            known->rssi = sighting.rssi;
    }
    if (m_scanResults != before)
        emit scanResultsChanged(m_scanResults);
}

int SimulatedBleCentral::rssiNow(int baseDbm, int deviceIndex) const
{
    // The jitter is constant within one whole second of clock time: hash % 7 gives 0..6, and minus
    // 3 gives -3..+3. Example: base -60 gives a value between -63 and -57.
    const auto second = std::uint64_t(m_clock.elapsedMs() / 1000);
    return baseDbm + int(seeded::hash(m_options.seed, kRssiJitter + std::uint64_t(deviceIndex), second) % 7) -
           3;
}

QString SimulatedBleCentral::platformName(const QString &id) const
{
    // An identifier never seen gives an empty string.
    return m_seenNames.value(id);
}

void SimulatedBleCentral::setScanStartFails(bool fails)
{
    m_scanStartFails = fails;
}

void SimulatedBleCentral::reportScanError(const QString &error)
{
    post(&BleCentral::scanFailed, error);
}

void SimulatedBleCentral::setBoardAdvertising(bool advertising)
{
    m_boardAdvertising = advertising;
}

void SimulatedBleCentral::setBoardId(const QString &id)
{
    Q_ASSERT(!m_link.up);
    m_options.deviceId = id;
}

void SimulatedBleCentral::setBoardInReach(bool inReach)
{
    m_boardInReach = inReach;
    if (!inReach && m_link.up)
        takeLinkDown();
}

// Puts the board out of reach or back as the scenario's outages have it now, and waits for the next change.
void SimulatedBleCentral::followOutages()
{
    // Times are relative to construction. An outage covers `from` inclusive and `until` exclusive;
    // `next` is the earliest boundary after now. Example: one outage 1000..3000 gives in reach at
    // 0 with the timer at 1000; at 1000 out of reach, timer 2000; at 3000 in reach again, and no
    // timer.
    const qint64 now = m_clock.elapsedMs() - m_startMs;
    bool inReach = true;
    std::optional<qint64> next;
    for (const OutOfReach &outage : std::as_const(m_outages)) {
        if (now >= outage.fromMs && now < outage.untilMs)
            inReach = false;
        for (const qint64 change : {outage.fromMs, outage.untilMs}) {
            if (change > now && (!next || change < *next))
                next = change;
        }
    }
    // A link is dropped only on the change into an outage, not on every timer run.
    if (inReach != m_boardInReach)
        setBoardInReach(inReach);
    if (next)
        m_outageTimer->start(std::chrono::milliseconds(*next - now));
}

void SimulatedBleCentral::addBystander(const ScanResult &device)
{
    m_bystanders.append(device);
}

// --- linking ---

QFuture<void> SimulatedBleCentral::connectToDevice(const QString &id, std::chrono::milliseconds timeout)
{
    return runConnect(id, timeout);
}

// A newer connect or disconnect, or the adapter going off, abandons an attempt still waiting.
QFuture<void> SimulatedBleCentral::runConnect(QString id, std::chrono::milliseconds timeout)
{
    // Numbered before any check, so even a call that fails at once supersedes older attempts still
    // waiting.
    const quint64 attempt = ++m_connectAttempts;
    if (m_adapterState != AdapterState::On) {
        co_await readyFuture();
        throw BleError(QStringLiteral("Bluetooth adapter is off"));
    }
    // Already linked: succeeds without a new link, a new generation or a signal.
    if (isConnected(id)) {
        co_await readyFuture();
        co_return;
    }
    const bool isBoard = id == m_options.deviceId;
    // The simulated world knows every device in it: an identifier of none is not searched for.
    if (!isBoard && std::none_of(m_bystanders.cbegin(), m_bystanders.cend(),
                                 [&id](const ScanResult &device) { return device.id == id; })) {
        co_await readyFuture();
        throw BleError(notFoundError(id) + QStringLiteral(": no simulated device has this identifier"));
    }
    // A refusal comes after 200 ms or the timeout, whichever is shorter.
    if (isBoard && m_connectFault == ConnectFault::Refused) {
        co_await m_clock.delay(std::min<std::chrono::milliseconds>(kRefusalDelay, timeout));
        throw BleError(QStringLiteral("connection refused by the device"));
    }
    // Bystanders, NeverUp, and a latency longer than the timeout all wait the full timeout and
    // then fail as timed out. Example: latency 600 ms with timeout 500 ms fails after 500 ms.
    const bool comesUp = isBoard && m_connectFault == ConnectFault::None && m_connectLatency <= timeout;
    if (comesUp && !m_boardInReach) {
        // Waiting for reach stops at deadline minus latency, the last start that can still finish
        // in time. Example: timeout 5000, latency 600: polls until 4400 ms in; if still out of
        // reach, it sleeps the last 600 and times out.
        const qint64 deadline = m_clock.elapsedMs() + timeout.count();
        co_await awaitBoardInReach(attempt, deadline - m_connectLatency.count());
        // A superseded attempt skips this branch and is then reported as aborted once the latency
        // delay ends.
        if (attempt == m_connectAttempts && !m_boardInReach) {
            co_await m_clock.delay(
                std::chrono::milliseconds(std::max<qint64>(0, deadline - m_clock.elapsedMs())));
            if (attempt == m_connectAttempts)
                throw BleError(QStringLiteral("connection timed out"));
        }
    }
    co_await m_clock.delay(comesUp ? m_connectLatency : timeout);
    // Checked after the delay: a newer connect or disconnect, or the adapter leaving On during the
    // wait, abandons this attempt.
    if (attempt != m_connectAttempts || m_adapterState != AdapterState::On)
        throw BleError(QStringLiteral("connection attempt aborted"));
    if (!comesUp)
        throw BleError(QStringLiteral("connection timed out"));
    bringLinkUp();
}

// Ends once the board is in reach, the attempt was superseded, or `lastStartMs` has passed.
QFuture<void> SimulatedBleCentral::awaitBoardInReach(quint64 attempt, qint64 lastStartMs)
{
    // Sleeps at most 100 ms per turn and never past lastStartMs. Example: 250 ms left gives sleeps
    // of 100, 100 and 50.
    while (!m_boardInReach && attempt == m_connectAttempts && m_clock.elapsedMs() < lastStartMs)
        co_await m_clock.delay(std::min<std::chrono::milliseconds>(
            kReachPoll, std::chrono::milliseconds(lastStartMs - m_clock.elapsedMs())));
    co_await readyFuture();
}

QFuture<void> SimulatedBleCentral::disconnectFromDevice(const QString &id)
{
    return runDisconnect(id);
}

QFuture<void> SimulatedBleCentral::runDisconnect(QString id)
{
    // Even when nothing is linked, this abandons any connect still waiting.
    ++m_connectAttempts;
    if (!isConnected(id)) {
        co_await readyFuture();
        co_return;
    }
    // The generation check keeps a link that went down and came up again during the 50 ms from
    // being taken down.
    const quint64 generation = m_link.generation;
    co_await m_clock.delay(kDisconnectLatency);
    if (m_link.up && m_link.generation == generation)
        takeLinkDown();
}

bool SimulatedBleCentral::isConnected(const QString &id) const
{
    // Only the board can be linked; a bystander never reports as connected.
    return m_link.up && id == m_options.deviceId;
}

void SimulatedBleCentral::bringLinkUp()
{
    // Each new link starts at ATT MTU 23 (20-byte payloads) with no discovery and no
    // notifications, so a caller must request MTU, discover and enable again.
    m_link = Link{true, m_link.generation + 1, kDefaultAttMtu, false, false};
    forgetHeldAnswer();
    // Linked, the board is known by name even when no scan saw it, as the real central learns it from BlueZ.
    m_seenNames.insert(m_options.deviceId, m_options.deviceName);
    post(&BleCentral::connectionStateChanged, m_options.deviceId, true);
}

void SimulatedBleCentral::takeLinkDown()
{
    // Clearing both lines drops queued chunks and notifications; the generation checks in
    // deliverToBoard and notify also reject anything already in flight.
    m_link = Link{false, m_link.generation + 1, kDefaultAttMtu, false, false};
    forgetHeldAnswer();
    m_toBoard->clear();
    m_fromBoard->clear();
    post(&BleCentral::connectionStateChanged, m_options.deviceId, false);
}

void SimulatedBleCentral::dropLink()
{
    if (m_link.up)
        takeLinkDown();
}

void SimulatedBleCentral::requireLink(const QString &id, quint64 generation) const
{
    // A call started on one link fails even when another link is up by the time its delay ends.
    if (!isConnected(id) || m_link.generation != generation)
        throw BleError(kNotConnected);
}

void SimulatedBleCentral::setConnectFault(ConnectFault fault)
{
    m_connectFault = fault;
}

void SimulatedBleCentral::setConnectLatency(std::chrono::milliseconds latency)
{
    m_connectLatency = latency;
}

// --- GATT ---

QFuture<int> SimulatedBleCentral::requestMtu(const QString &id)
{
    return runRequestMtu(id);
}

QFuture<int> SimulatedBleCentral::runRequestMtu(QString id)
{
    const quint64 generation = m_link.generation;
    co_await m_clock.delay(kMtuLatency);
    requireLink(id, generation);
    if (m_mtuRefused)
        throw BleError(QStringLiteral("MTU exchange not supported"));
    // payloadSize follows this value; for example, a granted MTU of 185 allows 182-byte chunks and
    // notifications.
    m_link.mtu = m_options.mtu;
    co_return m_link.mtu;
}

QFuture<QList<GattServiceInfo>> SimulatedBleCentral::discoverServices(const QString &id)
{
    return runDiscoverServices(id);
}

QFuture<QList<GattServiceInfo>> SimulatedBleCentral::runDiscoverServices(QString id)
{
    const quint64 generation = m_link.generation;
    co_await m_clock.delay(kDiscoveryLatency);
    requireLink(id, generation);
    if (m_discoveryFails)
        throw BleError(QStringLiteral("service discovery failed"));
    // Only after this does hasCharacteristic accept the UUIDs, and only until the link changes.
    m_link.servicesDiscovered = true;
    co_return m_gatt.services;
}

bool SimulatedBleCentral::hasCharacteristic(const QString &serviceUuid,
                                            const QString &characteristicUuid) const
{
    // UUIDs are compared as exact texts, so their case must match what discoverServices returned.
    if (!m_link.servicesDiscovered)
        return false;
    return std::any_of(m_gatt.services.cbegin(), m_gatt.services.cend(), [&](const GattServiceInfo &service) {
        return service.uuid == serviceUuid && service.characteristicUuids.contains(characteristicUuid);
    });
}

QFuture<void> SimulatedBleCentral::enableNotifications(const QString &id, const QString &serviceUuid,
                                                       const QString &characteristicUuid)
{
    return runEnableNotifications(id, serviceUuid, characteristicUuid);
}

QFuture<void> SimulatedBleCentral::runEnableNotifications(QString id, QString serviceUuid,
                                                          QString characteristicUuid)
{
    const quint64 generation = m_link.generation;
    co_await m_clock.delay(kNotificationSetupLatency);
    requireLink(id, generation);
    if (!hasCharacteristic(serviceUuid, characteristicUuid))
        throw BleError(QStringLiteral("unknown characteristic ") + characteristicUuid);
    if (characteristicUuid != m_gatt.notifyCharacteristic)
        throw BleError(QStringLiteral("characteristic does not notify"));
    // The options fault refuses every time, while the counter refuses only the next n calls.
    if (m_options.hasFault(SimulationFault::NotificationsRefused))
        throw BleError(QStringLiteral("writing the notification descriptor failed"));
    if (m_notificationRefusals > 0) {
        --m_notificationRefusals;
        throw BleError(QStringLiteral("writing the notification descriptor failed"));
    }
    m_link.notifying = true;
}

QFuture<void> SimulatedBleCentral::writeWithoutResponse(const QString &id, const QString &serviceUuid,
                                                        const QString &characteristicUuid,
                                                        const QByteArray &chunk)
{
    // Checked and queued now, so chunks reach the board in the order they were written.
    const QString refusal = writeRefusal(id, serviceUuid, characteristicUuid, chunk.size());
    // The generation is captured at the write, so a chunk still queued when the link changes never
    // reaches the board; chunkWritten is emitted at once, not posted.
    if (refusal.isEmpty()) {
        const quint64 generation = m_link.generation;
        m_toBoard->push(m_linkLatency, [this, generation, chunk] { deliverToBoard(generation, chunk); });
        emit chunkWritten(chunk);
    }
    return finishLater(refusal);
}

QString SimulatedBleCentral::writeRefusal(const QString &id, const QString &serviceUuid,
                                          const QString &characteristicUuid, qsizetype size) const
{
    if (!isConnected(id))
        return kNotConnected;
    if (!hasCharacteristic(serviceUuid, characteristicUuid))
        return QStringLiteral("unknown characteristic ") + characteristicUuid;
    if (characteristicUuid != m_gatt.writeCharacteristic)
        return QStringLiteral("characteristic is not writable");
    // Example: at the default MTU of 23 the payload is 20 bytes, so a 21-byte chunk is refused.
    if (size > payloadSize())
        return QStringLiteral("chunk of %1 bytes exceeds the payload size of %2")
            .arg(size)
            .arg(payloadSize());
    return {};
}

QFuture<int> SimulatedBleCentral::readRssi(const QString &id)
{
    return runReadRssi(id);
}

QFuture<int> SimulatedBleCentral::runReadRssi(QString id)
{
    const quint64 generation = m_link.generation;
    co_await m_clock.delay(kRssiLatency);
    requireLink(id, generation);
    co_return rssiNow(m_boardRssiDbm, 0);
}

void SimulatedBleCentral::setUuidGroup(int group)
{
    m_options.uuidGroup = group;
    m_gatt = simulatedGatt(group, m_options.upperCaseUuids);
}

void SimulatedBleCentral::setDiscoveryFails(bool fails)
{
    m_discoveryFails = fails;
}

void SimulatedBleCentral::setMtuRefused(bool refused)
{
    m_mtuRefused = refused;
}

void SimulatedBleCentral::swallowNextAnswers(int count)
{
    m_answersToSwallow = count;
}

void SimulatedBleCentral::refuseNotifications(int times)
{
    m_notificationRefusals = times;
}

void SimulatedBleCentral::setSendsUnasked(bool sends)
{
    m_sendsUnasked = sends;
}

// --- the serial bridge ---

void SimulatedBleCentral::deliverToBoard(quint64 generation, const QByteArray &chunk)
{
    // Chunks written on an earlier link are dropped here.
    if (generation != m_link.generation)
        return;
    // One chunk may complete several answers; the swallow counter runs down only while answers are
    // not already swallowed by setAnswersSwallowed.
    for (const QByteArray &answer : m_bms->receive(chunk)) {
        if (m_answersSwallowed)
            continue;
        if (m_answersToSwallow > 0) {
            --m_answersToSwallow;
            continue;
        }
        sendAnswer(answer);
    }
}

void SimulatedBleCentral::sendAnswer(const QByteArray &answer)
{
    // Swallowed answers are not counted, so the every-n-th choices below apply to answers that
    // actually go out.
    ++m_answersSent;
    QByteArray bytes = answer;
    // With Noise, every third answer gets a zero byte in front.
    if (hasBridge(SimulationBridge::Noise) && m_answersSent % kNoiseEvery == 0)
        bytes.prepend('\0');
    // With Coalesced, a held answer is sent in front of the next one as a single send. Otherwise,
    // every fourth answer whose second byte is 3 is held for up to 1500 ms. The byte test reads
    // the unprefixed answer, so a noise byte does not shift it.
    if (hasBridge(SimulationBridge::Coalesced)) {
        if (!m_heldAnswer.isEmpty()) {
            m_coalesceTimer->stop();
            bytes.prepend(std::exchange(m_heldAnswer, {}));
        } else if (m_answersSent % kCoalesceEvery == 0 && answer.at(1) == '\x03') {
            m_heldAnswer = bytes;
            m_coalesceTimer->start(kCoalesceHold);
            return;
        }
    }
    sendPieces(bytes);
}

// The bridge passes what the board sent on in notifications of the link's payload size.
void SimulatedBleCentral::sendPieces(const QByteArray &bytes)
{
    // Example: a 45-byte answer at 20-byte payloads gives pieces of 20, 20 and 5; split, it gives
    // halves of 22 and 23 and then pieces of 20, 2, 20 and 3.
    QList<QByteArray> parts{bytes};
    if (m_answersToSplit > 0) {
        --m_answersToSplit;
        parts = {bytes.first(bytes.size() / 2), bytes.sliced(bytes.size() / 2)};
    }
    QList<QByteArray> pieces;
    for (const QByteArray &part : std::as_const(parts)) {
        for (qsizetype at = 0; at < part.size(); at += payloadSize())
            pieces.append(part.mid(at, payloadSize()));
    }
    // Every send counts, including one of a single piece, so the 20th send may lose nothing; when
    // it has several pieces, the middle one (index 1 of 3) is lost.
    ++m_piecedSends;
    if (hasBridge(SimulationBridge::LostPiece) && pieces.size() > 1 && m_piecedSends % kLostPieceEvery == 0)
        pieces.removeAt(pieces.size() / 2);
    const bool spaced = hasBridge(SimulationBridge::PiecesDelayed);
    const quint64 generation = m_link.generation;
    for (qsizetype i = 0; i < pieces.size(); ++i) {
        // Example: with 15 ms latency, no answer delay and spacing on, three pieces leave at 15,
        // 55 and 95 ms.
        const auto delay =
            m_linkLatency + m_answerDelay + (spaced ? std::chrono::milliseconds(i * kPieceSpacing) : 0ms);
        m_fromBoard->push(delay, [this, generation, value = pieces[i]] { notify(generation, value); });
    }
}

void SimulatedBleCentral::forgetHeldAnswer()
{
    m_coalesceTimer->stop();
    m_heldAnswer.clear();
}

void SimulatedBleCentral::notify(quint64 generation, const QByteArray &value)
{
    // Only pieces from the current link are emitted, and only while notifying, unless the bridge
    // sends unasked.
    if (generation == m_link.generation && (m_link.notifying || m_sendsUnasked))
        emit notificationReceived(m_options.deviceId, m_gatt.notifyCharacteristic, value);
}

void SimulatedBleCentral::sendGarbageNotification(const QByteArray &bytes)
{
    const quint64 generation = m_link.generation;
    // Garbage bypasses the bridge behaviours and the payload size, and is dropped if the link
    // changes first.
    m_fromBoard->push(m_linkLatency, [this, generation, bytes] { notify(generation, bytes); });
}

void SimulatedBleCentral::setLinkLatency(std::chrono::milliseconds latency)
{
    m_linkLatency = latency;
}

void SimulatedBleCentral::setAnswerDelay(std::chrono::milliseconds delay)
{
    m_answerDelay = delay;
}

void SimulatedBleCentral::setAnswersSwallowed(bool swallowed)
{
    m_answersSwallowed = swallowed;
}

void SimulatedBleCentral::splitNextAnswers(int count)
{
    m_answersToSplit = count;
}
