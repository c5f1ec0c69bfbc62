#pragma once

#include <QObject>

class AppState;
class ClockTimer;

// Reads the status block once a second while the link is up and the settings page is not in front.
class Polling : public QObject
{
    Q_OBJECT

public:
    explicit Polling(AppState &state);

    void start();
    void stop();
    bool isPolling() const;

private:
    void sendRead();

    AppState &m_state;
    ClockTimer *m_timer;
};
