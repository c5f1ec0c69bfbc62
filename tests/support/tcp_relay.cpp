#include "tcp_relay.h"

TcpRelay::TcpRelay(int targetPort, QObject *parent) : QObject(parent), m_targetPort(targetPort)
{
    connect(&m_server, &QTcpServer::newConnection, this, &TcpRelay::relayNew);
}

bool TcpRelay::listen()
{
    return m_server.listen(QHostAddress::LocalHost, 0);
}

int TcpRelay::connectionCount() const
{
    return int(std::count_if(m_pairs.cbegin(), m_pairs.cend(), [](const Pair &pair) {
        return pair.client && pair.target && pair.client->state() == QAbstractSocket::ConnectedState;
    }));
}

void TcpRelay::cutAll()
{
    for (const Pair &pair : std::as_const(m_pairs)) {
        if (pair.client)
            pair.client->abort();
        if (pair.target)
            pair.target->abort();
    }
    m_pairs.clear();
}

void TcpRelay::relayNew()
{
    while (QTcpSocket *client = m_server.nextPendingConnection()) {
        // The target is a child of the client, so deleting the client deletes it as well.
        auto *target = new QTcpSocket(client);
        const auto forward = [](QTcpSocket *from, QTcpSocket *to) {
            connect(from, &QTcpSocket::readyRead, to, [from, to] {
                // Until the target connects, data stays unread in the client's buffer, and the
                // connected handler below sends it.
                if (to->state() == QAbstractSocket::ConnectedState)
                    to->write(from->readAll());
            });
        };
        forward(client, target);
        forward(target, client);
        // Bytes the client sent before the target connection was up.
        connect(target, &QTcpSocket::connected, client,
                [client, target] { target->write(client->readAll()); });
        connect(client, &QTcpSocket::disconnected, target, &QTcpSocket::disconnectFromHost);
        connect(target, &QTcpSocket::disconnected, client, &QTcpSocket::disconnectFromHost);
        // A disconnect on either side closes the other, and the client, together with its child
        // target, is deleted later.
        connect(client, &QTcpSocket::disconnected, client, &QObject::deleteLater);
        target->connectToHost(QHostAddress::LocalHost, quint16(m_targetPort));
        m_pairs.append(Pair{client, target});
    }
}
