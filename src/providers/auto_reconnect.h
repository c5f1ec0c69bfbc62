#pragma once

#include <QFuture>
#include <QObject>
#include <QString>

class AppState;

// Reconnects the bound board after a link lost without the user asking for it: attempts after 2, 4 and
// 8 s, one reconnection per drop. Also how the connection flag learns of a link the device dropped.
class AutoReconnect : public QObject
{
    Q_OBJECT

public:
    explicit AutoReconnect(AppState &state);

private:
    void onLinkDown();
    QFuture<void> reconnect(QString id, QString name);

    AppState &m_state;
};
