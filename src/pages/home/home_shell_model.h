#pragma once

#include "core/ble/ble_central.h"
#include "core/storage/settings_file_report.h"
#include "providers/page.h"

#include <QColor>
#include <QDateTime>
#include <QFuture>
#include <QObject>
#include <optional>

class AppState;
class KeyValueStore;
class Router;
class ScreenLanguage;

// Brings a page to the front: the state first (the history page reads by it), then the
// router; the settings page starts the parameter read.
void openPage(AppState &state, Router &router, Page page);

// Signal-strength bucket of the bar: bars (1..4) and colour.
struct RssiBucket
{
    int bars;
    QColor color;
};

// Everything the home shell decides: the device bar's inputs, its texts and which of its actions exist,
// the adapter-off notice and the tabs. Each concern (link, signal, record, tab) has its own signal.
// Its connect() and disconnect() are the bar's actions and hide QObject's; in here, QObject::connect is
// meant.
class HomeShellModel : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool adapterOn READ adapterOn NOTIFY linkChanged)
    Q_PROPERTY(bool isConnected READ isConnected NOTIFY linkChanged)
    Q_PROPERTY(bool isConnecting READ isConnecting NOTIFY linkChanged)
    Q_PROPERTY(QString title READ title NOTIFY linkChanged)
    Q_PROPERTY(QColor linkColor READ linkColor NOTIFY linkChanged)
    Q_PROPERTY(bool showSignal READ showSignal NOTIFY signalChanged)
    Q_PROPERTY(int signalBars READ signalBars NOTIFY signalChanged)
    Q_PROPERTY(QColor signalColor READ signalColor NOTIFY signalChanged)
    Q_PROPERTY(int rssi READ rssi NOTIFY signalChanged)
    // The signal strength with its unit, "-53 dBm".
    Q_PROPERTY(QString rssiText READ rssiText NOTIFY signalChanged)
    Q_PROPERTY(ButtonKind button READ button NOTIFY linkChanged)
    Q_PROPERTY(bool scanEnabled READ canScan NOTIFY linkChanged)
    Q_PROPERTY(bool canUnbind READ canUnbind NOTIFY linkChanged)
    Q_PROPERTY(QString macLine READ macLine NOTIFY linkChanged)
    Q_PROPERTY(QString bmsLine READ bmsLine NOTIFY recordChanged)
    Q_PROPERTY(QString packLine READ packLine NOTIFY recordChanged)
    Q_PROPERTY(QString updatedLine READ updatedLine NOTIFY recordChanged)
    Q_PROPERTY(QString versionText READ versionText CONSTANT)
    Q_PROPERTY(int tabIndex READ tabIndex NOTIFY tabChanged)
    // In place of a live page while no adapter can be used: what is missing and how to go on.
    Q_PROPERTY(bool bluetoothNoticeShown READ bluetoothNoticeShown NOTIFY bluetoothChanged)
    Q_PROPERTY(QString bluetoothNoticeTitle READ bluetoothNoticeTitle NOTIFY bluetoothChanged)
    Q_PROPERTY(QString bluetoothNoticeHint READ bluetoothNoticeHint NOTIFY bluetoothChanged)
    Q_PROPERTY(QString bluetoothNoticeSimulation READ bluetoothNoticeSimulation NOTIFY bluetoothChanged)
    // A link lost without the user asking for it is being brought back.
    Q_PROPERTY(bool linkLost READ isLinkLost NOTIFY linkChanged)

public:
    // What the bar's fixed button box holds.
    enum class ButtonKind { Disconnect, Spinner, Scan, Connect };
    Q_ENUM(ButtonKind)

    HomeShellModel(AppState &state, KeyValueStore &store, Router &router, ScreenLanguage &language,
                   QString appVersion, QObject *parent = nullptr);

    static RssiBucket rssiBucket(int rssi);
    // Local hh:mm:ss, or "--:--:--" before the first status block.
    static QString formatUpdateTime(const std::optional<QDateTime> &time);

    bool adapterOn() const;
    bool isConnected() const;
    bool isConnecting() const;
    // Linked, but the board has not answered yet (its notifications were refused).
    bool isWaitingForAnswer() const;
    // The link is dropped, or being dropped, because the board did not answer; until the next connect.
    bool isNotAnswering() const;
    // The reconnection after a drop is under way, and the user has not acted since.
    bool isLinkLost() const;
    BluetoothProblem bluetoothProblem() const;
    // Only the live pages (overview, detail) need the adapter; the others stay usable without it.
    bool bluetoothNoticeShown() const;
    QString bluetoothNoticeTitle() const;
    QString bluetoothNoticeHint() const;
    QString bluetoothNoticeSimulation() const;
    QString deviceName() const;
    QString deviceId() const;
    QString bmsSn() const;
    QString packSn() const;
    QString lastUpdate() const;
    int rssi() const;
    QString rssiText() const;

    QString title() const;
    QColor linkColor() const;
    bool showSignal() const { return isConnected() && rssi() != 0; }
    int signalBars() const { return rssiBucket(rssi()).bars; }
    QColor signalColor() const { return rssiBucket(rssi()).color; }
    ButtonKind button() const;
    QString macLine() const;
    QString bmsLine() const { return QStringLiteral("BMS: ") + bmsSn(); }
    QString packLine() const { return QStringLiteral("PACK: ") + packSn(); }
    QString updatedLine() const;
    QString versionText() const
    {
        return m_appVersion.isEmpty() ? QString() : QStringLiteral("V") + m_appVersion;
    }
    int tabIndex() const;

    // Whether each of the bar's four actions is offered now.
    bool canDisconnect() const { return isConnected(); }
    bool canScan() const;
    bool canConnect() const;
    bool canUnbind() const;

    // The actions; each does nothing when it is not offered.
    Q_INVOKABLE void disconnect();
    Q_INVOKABLE void scan();
    Q_INVOKABLE void connect();
    Q_INVOKABLE void unbind();
    Q_INVOKABLE void selectTab(int index);

    // What opening the settings file found at start.
    void setSettingsReport(const SettingsFileReport &report) { m_settingsReport = report; }
    // The message the window shows once at start, in the screen's language; empty when there is none
    // or it was already taken.
    Q_INVOKABLE QString takeStartupNotice();

signals:
    void linkChanged();
    void signalChanged();
    void recordChanged();
    void tabChanged();
    void bluetoothChanged();
    // The shell opens the scan sheet.
    void scanRequested();

private:
    QFuture<void> runUnbind();

    AppState &m_state;
    KeyValueStore &m_store;
    Router &m_router;
    ScreenLanguage &m_language;
    QString m_appVersion;
    SettingsFileReport m_settingsReport;
};
