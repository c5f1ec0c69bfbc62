#pragma once

#include <QColor>
#include <QDateTime>
#include <QFuture>
#include <QObject>
#include <optional>

class AppState;
class KeyValueStore;
class Router;
class ScreenLanguage;

// Signal-strength bucket of the bar: bars (1..4) and colour.
struct RssiBucket
{
    int bars;
    QColor color;
};

// Everything the home shell decides: the device bar's inputs, its texts and which of its actions exist,
// the adapter-off notice and the tabs. Keeps the polling and both automatic connections alive.
class HomeShellModel : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool adapterOn READ adapterOn NOTIFY changed)
    Q_PROPERTY(bool isConnected READ isConnected NOTIFY changed)
    Q_PROPERTY(bool isConnecting READ isConnecting NOTIFY changed)
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(QColor linkColor READ linkColor NOTIFY changed)
    Q_PROPERTY(bool showSignal READ showSignal NOTIFY changed)
    Q_PROPERTY(int signalBars READ signalBars NOTIFY changed)
    Q_PROPERTY(QColor signalColor READ signalColor NOTIFY changed)
    Q_PROPERTY(int rssi READ rssi NOTIFY changed)
    Q_PROPERTY(ButtonKind button READ button NOTIFY changed)
    Q_PROPERTY(bool scanEnabled READ canScan NOTIFY changed)
    Q_PROPERTY(bool canUnbind READ canUnbind NOTIFY changed)
    Q_PROPERTY(QString macLine READ macLine NOTIFY changed)
    Q_PROPERTY(QString bmsLine READ bmsLine NOTIFY changed)
    Q_PROPERTY(QString packLine READ packLine NOTIFY changed)
    Q_PROPERTY(QString updatedLine READ updatedLine NOTIFY changed)
    Q_PROPERTY(QString versionText READ versionText NOTIFY changed)
    Q_PROPERTY(int tabIndex READ tabIndex NOTIFY changed)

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
    QString deviceName() const;
    QString deviceId() const;
    QString bmsSn() const;
    QString packSn() const;
    QString lastUpdate() const;
    int rssi() const;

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
    QString versionText() const { return QStringLiteral("V") + m_appVersion; }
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

signals:
    void changed();
    // The shell opens the scan sheet.
    void scanRequested();

private:
    QFuture<void> runUnbind();

    AppState &m_state;
    KeyValueStore &m_store;
    Router &m_router;
    ScreenLanguage &m_language;
    QString m_appVersion;
};
