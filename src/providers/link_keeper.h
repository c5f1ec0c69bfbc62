#pragma once

#include <QFuture>
#include <QObject>
#include <QString>

class AppState;
class ClockTimer;

// Keeps the bound board linked in a run nobody watches (the bridge): every 8 s, while no link is up and
// neither the automatic connect nor the reconnection tried since the last look, it links the board
// again. Those two give up at some point (two attempts at start, none while the board was never
// linked); a bridge started before its board was in reach must not.
class LinkKeeper : public QObject
{
    Q_OBJECT

public:
    explicit LinkKeeper(AppState &state, QObject *parent = nullptr);

    void start();

private:
    void look();
    QFuture<void> relink(QString id, QString name);

    AppState &m_state;
    ClockTimer *m_timer;
    quint64 m_operationsSeen = 0;
};
