#pragma once

#include <QFuture>
#include <QObject>
#include <QString>

class AppState;

// Reconnects the bound board after a link lost without the user asking for it: attempts after 2, 4 and
// 8 s, then every 8 s until the link is back or no longer wanted (the board unbound, the adapter off, a
// scan, or a connect or disconnect of someone else's); one reconnection per drop. Also how the connection
// flag learns of a link the device dropped. linkRecoveryProvider() follows each reconnection.
class AutoReconnect : public QObject
{
    Q_OBJECT

public:
    explicit AutoReconnect(AppState &state);

private:
    void onLinkDown();
    bool stillWanted(const QString &id, quint64 operationsAsked) const;
    QFuture<void> reconnect(QString id, QString name);

    AppState &m_state;
    // Counts the reconnections: only the latest one tells its progress.
    quint64 m_reconnections = 0;
};
