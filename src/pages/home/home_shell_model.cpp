/*
 * Turns the app state, the router and the screen language into what the home shell shows: the
 * device bar's title, colour, signal bars and record lines, which button and actions are offered,
 * the Bluetooth notice and a one-time startup notice. The constructor ties each provider's change
 * to the signal of the concern it feeds, so the view rereads only the properties of that concern.
 * The getters work everything out from the providers on each read; only the settings report is
 * kept. The link predicates build on each other, and title(), linkColor() and button() test them
 * in a fixed order where the first that holds wins. Each action checks its own can-predicate first
 * and passes its future to the app state for reporting instead of awaiting it.
 */
#include "home_shell_model.h"

#include "core/async/async.h"
#include "core/ble/device_binding.h"
#include "core/log/printable_text.h"
#include "core/models/status_colors.h"
#include "pages/screen_language.h"
#include "providers/app_state.h"
#include "providers/parameter_reader.h"
#include "router.h"

namespace {

// Shown for a serial number before the first overview arrives, and for a MAC that is still empty.
const QString kNoValue = QStringLiteral("--");

} // namespace

HomeShellModel::HomeShellModel(AppState &state, KeyValueStore &store, Router &router,
                               ScreenLanguage &language, QString appVersion, QObject *parent)
    : QObject(parent), m_state(state), m_store(store), m_router(router), m_language(language),
      m_appVersion(std::move(appVersion))
{
    // Title, colour, button, the can-predicates and the notice each read several of these inputs,
    // so any change to one of them re-emits all three signals.
    const auto link = [this] {
        emit linkChanged();
        emit signalChanged(); // shown only while linked
        emit bluetoothChanged();
    };
    // The cells every link predicate reads; a predicate that gains a new input needs its cell here
    // too, or the bar goes stale.
    for (CellBase *cell : std::initializer_list<CellBase *>{
             &m_state.bleAdapterOnProvider(), &m_state.isConnectedProvider(), &m_state.boundDeviceProvider(),
             &m_state.userScanActiveProvider(), &m_state.linkRecoveryProvider(),
             &m_state.manualDisconnectProvider()})
        QObject::connect(cell, &CellBase::changed, this, link);
    // Adapter state and service state only feed bluetoothProblem(), so they wake the notice alone.
    QObject::connect(&m_state.central(), &BleCentral::adapterStateChanged, this,
                     &HomeShellModel::bluetoothChanged);
    QObject::connect(&m_state.central(), &BleCentral::serviceRunningChanged, this,
                     &HomeShellModel::bluetoothChanged);
    // The stale flag switches updatedLine() between its two wordings.
    QObject::connect(&m_state.valuesOldProvider(), &CellBase::changed, this, &HomeShellModel::recordChanged);
    QObject::connect(&m_state.bleNotifierProvider(), &BleNotifier::stateChanged, this, link);
    QObject::connect(&m_state.rssiProvider(), &CellBase::changed, this, &HomeShellModel::signalChanged);
    QObject::connect(&m_state.lastUpdateTimeProvider(), &CellBase::changed, this,
                     &HomeShellModel::recordChanged);
    QObject::connect(&m_state.bmsProvider(), &BmsNotifier::stateChanged, this,
                     &HomeShellModel::recordChanged);
    // A new path moves the tab and can show or hide the notice, which is tied to the Overview and
    // Detail pages.
    QObject::connect(&m_router, &Router::pathChanged, this, &HomeShellModel::tabChanged);
    QObject::connect(&m_router, &Router::pathChanged, this, &HomeShellModel::bluetoothChanged);
    // Only the concerns with translated text are re-emitted; the signal and the tab carry none.
    QObject::connect(&m_language, &ScreenLanguage::changed, this, [this] {
        emit linkChanged();
        emit recordChanged();
        emit bluetoothChanged();
    });
}

// Strict thresholds in dBm: -49 gives 4 green bars, -50 gives 3 orange, -75 gives 2 red, -85 and
// below give 1 red.
RssiBucket HomeShellModel::rssiBucket(int rssi)
{
    if (rssi > -50)
        return {4, QColor::fromRgba(StatusColor::green)};
    if (rssi > -70)
        return {3, QColor::fromRgba(StatusColor::orange)};
    if (rssi > -85)
        return {2, QColor::fromRgba(StatusColor::red)};
    return {1, QColor::fromRgba(StatusColor::red)};
}

// Converted to local time first, so the bar shows wall-clock time whatever zone the stamp carries.
QString HomeShellModel::formatUpdateTime(const std::optional<QDateTime> &time)
{
    if (!time)
        return QStringLiteral("--:--:--");
    return time->toLocalTime().time().toString(QStringLiteral("HH:mm:ss"));
}

bool HomeShellModel::adapterOn() const
{
    // An unknown adapter state counts as off: the notice shows and scan and connect stay withheld
    // until it reports on.
    return m_state.bleAdapterOnProvider().value().valueOrNone().value_or(false);
}

bool HomeShellModel::isConnected() const
{
    return m_state.isConnectedProvider().value();
}

bool HomeShellModel::isConnecting() const
{
    // A scan the user started also sets the notifier loading; leaving it out keeps the spinner and
    // the connecting title off during a scan.
    return m_state.bleNotifierProvider().isLoading() && !m_state.userScanActiveProvider().value();
}

bool HomeShellModel::isWaitingForAnswer() const
{
    // Tied to the link, so a WaitingForAnswer health left over after a drop does not colour the
    // bar.
    return isConnected() &&
           m_state.bleNotifierProvider().linkHealth() == BleManager::LinkHealth::WaitingForAnswer;
}

bool HomeShellModel::isNotAnswering() const
{
    // Once a new connect runs, the bar shows connecting, even while the health still reads
    // NotAnswering.
    return !isConnecting() &&
           m_state.bleNotifierProvider().linkHealth() == BleManager::LinkHealth::NotAnswering;
}

bool HomeShellModel::isLinkLost() const
{
    // All five must hold; the last one means title() can read the bound device without checking
    // again.
    return m_state.linkRecoveryProvider().value().active && !isConnected() && adapterOn() &&
           !m_state.linkLetGoByUser() && m_state.boundDeviceProvider().value().has_value();
}

BluetoothProblem HomeShellModel::bluetoothProblem() const
{
    const BleCentral &central = m_state.central();
    const BluetoothProblem problem = ::bluetoothProblem(central.adapterState(), central.serviceRunning());
    // The link's own view of the adapter comes a turn later; until both agree it is not ready.
    if (problem == BluetoothProblem::None && !adapterOn())
        return BluetoothProblem::NotReady;
    return problem;
}

bool HomeShellModel::bluetoothNoticeShown() const
{
    const Page page = m_router.page();
    return !adapterOn() && (page == Page::Overview || page == Page::Detail);
}

QString HomeShellModel::bluetoothNoticeTitle() const
{
    const S &s = m_language.texts();
    // None falls through with NotReady, but bluetoothProblem() turns None into NotReady whenever
    // the adapter is off, which is the only time the notice shows.
    switch (bluetoothProblem()) {
    case BluetoothProblem::NoService:
        return s.bluetoothServiceDown;
    case BluetoothProblem::NoAdapter:
        return s.noBluetoothAdapter;
    case BluetoothProblem::AdapterOff:
        return s.bluetoothOff;
    case BluetoothProblem::None:
    case BluetoothProblem::NotReady:
        break;
    }
    return s.bluetoothNotReady;
}

QString HomeShellModel::bluetoothNoticeHint() const
{
    const S &s = m_language.texts();
    switch (bluetoothProblem()) {
    case BluetoothProblem::NoService:
        return s.bluetoothServiceDownHint;
    case BluetoothProblem::NoAdapter:
        return s.noBluetoothAdapterHint;
    case BluetoothProblem::AdapterOff:
        return s.enableBluetoothHint;
    case BluetoothProblem::None:
    case BluetoothProblem::NotReady:
        break;
    }
    return s.bluetoothNotReadyHint;
}

QString HomeShellModel::bluetoothNoticeSimulation() const
{
    return m_language.texts().trySimulation;
}

QString HomeShellModel::deviceName() const
{
    return m_state.bleNotifierProvider().deviceName();
}

QString HomeShellModel::deviceId() const
{
    return m_state.bleNotifierProvider().deviceId();
}

QString HomeShellModel::bmsSn() const
{
    const auto &overview = m_state.bmsProvider().state().overview;
    // The overview stays empty until the first status block.
    return overview ? overview->bmsSn() : kNoValue;
}

QString HomeShellModel::packSn() const
{
    const auto &overview = m_state.bmsProvider().state().overview;
    return overview ? overview->packSn() : kNoValue;
}

QString HomeShellModel::lastUpdate() const
{
    return formatUpdateTime(m_state.lastUpdateTimeProvider().value());
}

int HomeShellModel::rssi() const
{
    // 0 means no reading; showSignal() then hides the bars, which rssiBucket(0) would otherwise
    // draw as 4 green.
    return m_state.rssiProvider().value().valueOrNone().value_or(0);
}

QString HomeShellModel::rssiText() const
{
    return QStringLiteral("%1 dBm").arg(rssi());
}

QString HomeShellModel::title() const
{
    const S &s = m_language.texts();
    // A board that stopped answering says so: that is why the link was dropped and is being brought back.
    if (isLinkLost() && !isNotAnswering()) {
        // An empty next attempt means a reconnect is running now; otherwise its local time is
        // shown.
        const std::optional<QDateTime> &next = m_state.linkRecoveryProvider().value().nextAttempt;
        // isLinkLost() already required a bound device, so the optional holds a value here.
        const QString name = m_state.boundDeviceProvider().value()->name;
        return (name.isEmpty() ? s.unknownDevice : name) + QStringLiteral(" · ") +
               (next ? s.linkLostNextAttempt.arg(formatUpdateTime(next)) : s.linkLostReconnecting);
    }
    if (isConnecting())
        return s.connecting + QLatin1Char(' ') + deviceName() + QStringLiteral("...");
    // An empty name reads as the unknown-device text in every state below.
    const QString name = deviceName().isEmpty() ? s.unknownDevice : deviceName();
    if (isNotAnswering())
        return name + QStringLiteral(" · ") + s.notAnswering;
    if (isWaitingForAnswer())
        return name + QStringLiteral(" · ") + s.waitingForAnswer;
    if (isConnected())
        return name;
    return s.notConnected;
}

QColor HomeShellModel::linkColor() const
{
    // Order decides the colour: a board dropped for not answering stays red while recovery runs,
    // then a lost link and waiting show orange, a link blue, and a connect attempt orange.
    if (isNotAnswering())
        return QColor::fromRgba(StatusColor::red);
    if (isLinkLost())
        return QColor::fromRgba(StatusColor::orange);
    if (isWaitingForAnswer())
        return QColor::fromRgba(StatusColor::orange);
    if (isConnected())
        return QColor::fromRgba(StatusColor::blue);
    if (isConnecting())
        return QColor::fromRgba(StatusColor::orange);
    return QColor::fromRgba(StatusColor::grey);
}

HomeShellModel::ButtonKind HomeShellModel::button() const
{
    if (isConnected())
        return ButtonKind::Disconnect;
    if (isConnecting())
        return ButtonKind::Spinner;
    // Scan is the fallback whenever connect is not possible, for example with the adapter off;
    // whether it is enabled comes separately from canScan().
    if (!canConnect())
        return ButtonKind::Scan;
    return ButtonKind::Connect;
}

QString HomeShellModel::macLine() const
{
    const QString id = deviceId();
    return QStringLiteral("MAC: ") + (id.isEmpty() ? kNoValue : id);
}

QString HomeShellModel::updatedLine() const
{
    // A stale reading gets the last-reading wording, which carries the time inside the text.
    if (m_state.valuesOldProvider().value())
        return m_language.texts().lastReading.arg(lastUpdate());
    return m_language.texts().updated + QLatin1Char(' ') + lastUpdate();
}

int HomeShellModel::tabIndex() const
{
    return m_router.index();
}

bool HomeShellModel::canScan() const
{
    // Only with no bound board: a board has to be forgotten before another can be found.
    return !isConnecting() && adapterOn() && !m_state.boundDeviceProvider().value();
}

bool HomeShellModel::canConnect() const
{
    return !isConnecting() && adapterOn() && m_state.boundDeviceProvider().value() && !isConnected();
}

bool HomeShellModel::canUnbind() const
{
    const auto &bound = m_state.boundDeviceProvider().value();
    if (!bound)
        return false;
    // Linked: only the bound board itself can be forgotten from the bar.
    if (isConnected())
        return bound->id == deviceId();
    // A board that is out of reach (gone, sold, broken) must still be forgettable, with the adapter on
    // or off. Not while a connect runs: that attempt still targets the bound board and could link to it
    // after the user chose to forget it; the attempts end within the connect timeout.
    return !isConnecting();
}

void HomeShellModel::disconnect()
{
    if (!canDisconnect())
        return;
    // The flag is set before the disconnect starts; connect() clears it again.
    m_state.manualDisconnectProvider().set(true);
    m_state.reportUnawaited(m_state.bleNotifierProvider().disconnect());
}

void HomeShellModel::scan()
{
    if (canScan())
        emit scanRequested();
}

void HomeShellModel::connect()
{
    if (!canConnect())
        return;
    // Copied out, so the id and name stay fixed while the flag and the connect below can change
    // the providers.
    const BoundDevice bound = *m_state.boundDeviceProvider().value();
    m_state.manualDisconnectProvider().set(false);
    // A failed connect ends as false inside the link holder; only an exception is worth reporting.
    QFuture<bool> attempt = m_state.bleNotifierProvider().connectById(bound.id, bound.name);
    m_state.reportUnawaited(QFuture<void>(attempt));
}

void HomeShellModel::unbind()
{
    if (canUnbind())
        m_state.reportUnawaited(runUnbind());
}

QFuture<void> HomeShellModel::runUnbind()
{
    // The stored binding is cleared first, then the provider, which updates the bar through the
    // connections set up in the constructor.
    DeviceBinding(m_store).clear();
    m_state.boundDeviceProvider().set(std::nullopt);
    co_return;
}

QString HomeShellModel::takeStartupNotice()
{
    // Exchanging with a default report makes the notice one-shot: a second call reads the default
    // report.
    const SettingsFileReport report = std::exchange(m_settingsReport, SettingsFileReport{});
    const S &texts = m_language.texts();
    const QString path = printableText(report.path);
    QString notice;
    switch (report.kind) {
    case SettingsFileReport::Kind::Sound:
        // Returns before the password check, so a sound file adds nothing.
        return QString();
    case SettingsFileReport::Kind::Unreadable:
        // The reason is NotRegular, TooLarge with the limit in whole MiB (integer division, so a
        // 1.5 MiB limit would read 1), or the read's own detail.
        notice = texts.settingsUnreadable.arg(
            path, report.readProblem == BoundedFileRead::Problem::NotRegular ? texts.settingsNotRegularFile
                  : report.readProblem == BoundedFileRead::Problem::TooLarge
                      ? texts.settingsFileTooLarge.arg(kSettingsFileLimit / (1024 * 1024))
                      : printableText(report.detail));
        break;
    case SettingsFileReport::Kind::Damaged:
        // An empty copy path means the damaged file was not copied aside; the notice then names
        // the original file and says the settings live only in memory.
        notice = report.copy.isEmpty() ? texts.settingsDamagedInMemory.arg(path)
                                       : texts.settingsDamaged.arg(printableText(report.copy));
        // The count of unnamed lost lines goes in as text; the lost-settings sentence is added
        // only when lostSettingsText() returns something.
        if (const QString lost =
                lostSettingsText(report, texts.settingsUnnamedLines.arg(report.unnamedLostLines));
            !lost.isEmpty())
            notice += u' ' + texts.settingsLost.arg(lost);
        break;
    }
    // Appended to either kind of notice.
    if (report.passwordLost)
        notice += u' ' + texts.passwordMustBeSetAgain;
    return notice;
}

void HomeShellModel::selectTab(int index)
{
    // An index with no page gives nullopt and leaves everything as it is.
    const std::optional<Page> page = pageAtIndex(index);
    if (page)
        openPage(m_state, m_router, *page);
}

void openPage(AppState &state, Router &router, Page page)
{
    state.currentPageProvider().set(page);
    router.go(page);
    // Without a link the read could only fail: the page says to link a board first instead.
    if (page == Page::Settings && state.isConnectedProvider().value())
        state.reportUnawaited(state.parameterReader().read());
}
