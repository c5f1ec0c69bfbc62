#pragma once

#include <QObject>

class AppState;
class ClockTimer;

// Reads the status block once a second while the link is up, on every page. A parameter read or write or
// a remote command on its way pauses it; it reads again at once when the last of them has ended.
class Polling : public QObject
{
    Q_OBJECT

public:
    explicit Polling(AppState &state);

    // From now on follows the link and the pauses; reads at once when the link is already up. Called once.
    void start();
    bool isPolling() const;

private:
    bool paused() const;
    void resume();
    void pause();
    void sendRead();

    AppState &m_state;
    ClockTimer *m_timer;
};
