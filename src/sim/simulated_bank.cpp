/*
 * Presents several simulated boards as one central: each board is a child SimulatedBleCentral
 * built from the first board's options with its own identifier, name, seed and capacity.
 * Per-device calls go to the board whose current identifier matches, and fail through their future
 * when none does. Adapter-wide calls go to every board, while adapter state, scanning state and
 * scan errors are read from or sent to the first board only. Scan results from all boards are
 * merged by identifier into one list, which is emptied when a scan starts.
 */
#include "simulated_bank.h"

#include "core/async/async.h"
#include "core/time/clock.h"
#include "simulated_ble_central.h"

#include <algorithm>
#include <array>

namespace {

// Design capacities of the packs after the first, in 0.1 Ah: a bank of unlike packs, so each shows its own.
constexpr std::array<std::uint16_t, SimulationOptions::kLastPackCount - 1> kFurtherCapacities{
    2000, 2800, 500, 1500, 2300, 1200, 3040};

// The error text of every per-device call whose identifier names no board.
const QString kNoLinkError = QStringLiteral("device not connected");

// Accepts only six colon-separated octets of exactly two hex digits each, packed most significant
// first; anything else is not treated as an address.
std::optional<quint64> macAddressValue(const QString &id)
{
    const QStringList octets = id.split(u':');
    if (octets.size() != 6)
        return std::nullopt;
    quint64 value = 0;
    for (const QString &octet : octets) {
        bool ok = false;
        const uint byte = octet.toUInt(&ok, 16);
        if (!ok || octet.size() != 2)
            return std::nullopt;
        value = value << 8 | byte;
    }
    return value;
}

// Writes 48 bits back as six upper-case, zero-padded octets, most significant first.
QString macAddressText(quint64 value)
{
    QStringList octets;
    for (int shift = 40; shift >= 0; shift -= 8)
        octets.append(QStringLiteral("%1").arg((value >> shift) & 0xFF, 2, 16, QLatin1Char('0')).toUpper());
    return octets.join(u':');
}

// Counts on from an address with carry and wraps at 48 bits: AA:BB:CC:DD:EE:FF at index 1 gives
// AA:BB:CC:DD:EF:00. Any other identifier gets a 1-based suffix: "pack" at index 2 gives "pack-3".
QString nthId(const QString &firstId, int index)
{
    if (const std::optional<quint64> mac = macAddressValue(firstId))
        return macAddressText((*mac + quint64(index)) & 0xFFFF'FFFF'FFFFULL);
    return firstId + QStringLiteral("-%1").arg(index + 1);
}

} // namespace

// Index 0 is the first board unchanged; pack 1, for instance, gets seed + 1 and 200.0 Ah, and the
// table holds one capacity for each index from 1 on.
SimulationOptions simulatedPackOptions(const SimulationOptions &first, int index)
{
    Q_ASSERT(index >= 0 && index < SimulationOptions::kLastPackCount);
    if (index == 0)
        return first;
    SimulationOptions pack = first;
    pack.deviceId = nthId(first.deviceId, index);
    pack.deviceName = first.deviceName + QStringLiteral("-%1").arg(index + 1);
    pack.seed = first.seed + std::uint32_t(index);
    pack.designCapacityDeciAh = kFurtherCapacities.at(std::size_t(index - 1));
    // A scenario applies to the first pack only.
    pack.scenario = std::nullopt;
    return pack;
}

// A single pack is served by one board directly, without a bank around it.
std::unique_ptr<BleCentral> makeSimulatedCentral(Clock &clock, const SimulationOptions &first, int packs)
{
    if (packs == 1)
        return std::make_unique<SimulatedBleCentral>(clock, first);
    return std::make_unique<SimulatedBank>(clock, first, packs);
}

SimulatedBank::SimulatedBank(Clock &clock, const SimulationOptions &first, int packs, QObject *parent)
    : BleCentral(parent), m_clock(clock)
{
    Q_ASSERT(packs >= SimulationOptions::kFirstPackCount && packs <= SimulationOptions::kLastPackCount);
    for (int index = 0; index < packs; ++index) {
        // Boards are children of the bank, so they are deleted with it.
        auto *board = new SimulatedBleCentral(clock, simulatedPackOptions(first, index), this);
        connect(board, &BleCentral::connectionStateChanged, this, &BleCentral::connectionStateChanged);
        connect(board, &BleCentral::notificationReceived, this, &BleCentral::notificationReceived);
        connect(board, &BleCentral::scanFailed, this, &BleCentral::scanFailed);
        // Scan results are merged rather than forwarded, so listeners see one list covering all
        // boards.
        connect(board, &BleCentral::scanResultsChanged, this, &SimulatedBank::mergeScanResults);
        m_boards.append(board);
    }
    // Only the first board's adapter changes are passed on; setAdapterPowered applies the same
    // power state to every board.
    connect(m_boards.first(), &BleCentral::adapterStateChanged, this, &BleCentral::adapterStateChanged);
}

SimulatedBank::~SimulatedBank() = default;

SimulatedBleCentral *SimulatedBank::boardWithId(const QString &id) const
{
    // Looked up on every call: a board's identifier may change (setBoardId).
    const auto found =
        std::find_if(m_boards.cbegin(), m_boards.cend(),
                     [&id](const SimulatedBleCentral *board) { return board->options().deviceId == id; });
    return found == m_boards.cend() ? nullptr : *found;
}

// Finishes once every future has finished, taken in order; the list is taken by value so it lives
// as long as the coroutine. An empty list gives an already finished future.
QFuture<void> SimulatedBank::waitForAll(QList<QFuture<void>> futures)
{
    co_await readyFuture();
    for (const QFuture<void> &future : std::as_const(futures))
        co_await future;
}

// The error comes through the returned future after readyFuture rather than out of the call
// itself.
template <typename T> QFuture<T> SimulatedBank::failNotLinked()
{
    co_await readyFuture();
    throw BleError(kNoLinkError);
}

// --- adapter and scanning ---

AdapterState SimulatedBank::adapterState() const
{
    return m_boards.first()->adapterState();
}

void SimulatedBank::setAdapterPowered(bool on)
{
    for (SimulatedBleCentral *board : std::as_const(m_boards))
        board->setAdapterPowered(on);
}

void SimulatedBank::setScanStartFails(bool fails)
{
    for (SimulatedBleCentral *board : std::as_const(m_boards))
        board->setScanStartFails(fails);
}

void SimulatedBank::reportScanError(const QString &error)
{
    // Sent to the first board only, which is the one whose scanning state isScanning reports.
    m_boards.first()->reportScanError(error);
}

bool SimulatedBank::isScanning() const
{
    return m_boards.first()->isScanning();
}

QFuture<void> SimulatedBank::startScan(std::chrono::milliseconds limit)
{
    // Cleared first so results from an earlier scan do not survive into this one.
    m_scanResults.clear();
    QList<QFuture<void>> started;
    for (SimulatedBleCentral *board : std::as_const(m_boards))
        started.append(board->startScan(limit));
    return waitForAll(started);
}

QFuture<void> SimulatedBank::stopScan()
{
    QList<QFuture<void>> stopped;
    for (SimulatedBleCentral *board : std::as_const(m_boards))
        stopped.append(board->stopScan());
    return waitForAll(stopped);
}

// A sighting replaces the stored one with the same identifier, or is appended; entries are never
// removed until the next startScan.
void SimulatedBank::mergeScanResults(const QList<ScanResult> &results)
{
    const QList<ScanResult> before = m_scanResults;
    for (const ScanResult &sighting : results) {
        auto known = std::find_if(m_scanResults.begin(), m_scanResults.end(),
                                  [&](const ScanResult &r) { return r.id == sighting.id; });
        if (known == m_scanResults.end())
            m_scanResults.append(sighting);
        else
            *known = sighting;
    }
    // Emitting only on change keeps a repeated identical sighting from producing another signal.
    if (m_scanResults != before)
        emit scanResultsChanged(m_scanResults);
}

// The first board that returns a non-empty name for this identifier answers.
QString SimulatedBank::platformName(const QString &id) const
{
    for (const SimulatedBleCentral *board : m_boards) {
        const QString name = board->platformName(id);
        if (!name.isEmpty())
            return name;
    }
    return {};
}

// --- per device ---

QFuture<void> SimulatedBank::connectToDevice(const QString &id, std::chrono::milliseconds timeout)
{
    if (SimulatedBleCentral *board = boardWithId(id))
        return board->connectToDevice(id, timeout);
    // An unknown identifier still gives a future, which fails.
    return connectToNobody(id);
}

// The identifier is taken by value because the coroutine runs on after the caller's argument may
// be gone.
QFuture<void> SimulatedBank::connectToNobody(QString id)
{
    co_await readyFuture();
    // A powered-off adapter is reported before the missing board.
    if (adapterState() != AdapterState::On)
        throw BleError(QStringLiteral("Bluetooth adapter is off"));
    throw BleError(notFoundError(id) + QStringLiteral(": no simulated board has this identifier"));
}

QFuture<void> SimulatedBank::disconnectFromDevice(const QString &id)
{
    if (SimulatedBleCentral *board = boardWithId(id))
        return board->disconnectFromDevice(id);
    // Disconnecting an identifier no board has finishes at once without error.
    return waitForAll({});
}

bool SimulatedBank::isConnected(const QString &id) const
{
    const SimulatedBleCentral *board = boardWithId(id);
    return board && board->isConnected(id);
}

QFuture<int> SimulatedBank::requestMtu(const QString &id)
{
    if (SimulatedBleCentral *board = boardWithId(id))
        return board->requestMtu(id);
    return failNotLinked<int>();
}

QFuture<QList<GattServiceInfo>> SimulatedBank::discoverServices(const QString &id)
{
    if (SimulatedBleCentral *board = boardWithId(id))
        return board->discoverServices(id);
    return failNotLinked<QList<GattServiceInfo>>();
}

QFuture<void> SimulatedBank::enableNotifications(const QString &id, const QString &serviceUuid,
                                                 const QString &characteristicUuid)
{
    if (SimulatedBleCentral *board = boardWithId(id))
        return board->enableNotifications(id, serviceUuid, characteristicUuid);
    return failNotLinked<void>();
}

QFuture<void> SimulatedBank::writeWithoutResponse(const QString &id, const QString &serviceUuid,
                                                  const QString &characteristicUuid, const QByteArray &chunk)
{
    if (SimulatedBleCentral *board = boardWithId(id))
        return board->writeWithoutResponse(id, serviceUuid, characteristicUuid, chunk);
    return failNotLinked<void>();
}

QFuture<int> SimulatedBank::readRssi(const QString &id)
{
    if (SimulatedBleCentral *board = boardWithId(id))
        return board->readRssi(id);
    return failNotLinked<int>();
}
