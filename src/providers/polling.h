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

    // From now on follows the link and the page; reads at once when the link is already up. Called once.
    void start();
    bool isPolling() const;

private:
    void resume();
    void pause();
    void sendRead();

    AppState &m_state;
    ClockTimer *m_timer;
};
