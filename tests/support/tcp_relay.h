#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>

// A TCP relay on 127.0.0.1 to a local port, run on the event loop of the thread that owns it. cutAll()
// drops the relayed connections at once, as a network that goes away does: neither side says goodbye, so
// a broker behind it ends those sessions uncleanly (and publishes their wills).
class TcpRelay : public QObject
{
    Q_OBJECT

public:
    explicit TcpRelay(int targetPort, QObject *parent = nullptr);

    bool listen();
    int port() const { return m_server.serverPort(); }
    // Connections relayed now.
    int connectionCount() const;
    // Resets every relayed connection, both ways; new connections are still relayed.
    void cutAll();

private:
    struct Pair
    {
        QPointer<QTcpSocket> client;
        QPointer<QTcpSocket> target;
    };

    void relayNew();

    int m_targetPort;
    QTcpServer m_server;
    QList<Pair> m_pairs;
};
