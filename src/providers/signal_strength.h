#pragma once

#include <QFuture>
#include <QObject>

class AppState;

// Reads the link's signal strength every 3 s into rssiProvider (0 while no link is up).
class SignalStrength : public QObject
{
    Q_OBJECT

public:
    explicit SignalStrength(AppState &state);

    // Runs until this object goes; called once.
    void start();

private:
    QFuture<void> run();

    AppState &m_state;
};
