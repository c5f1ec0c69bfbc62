#pragma once

#include "core/ble/link_health.h"

#include <QObject>

class AppState;
class BleManager;

// The link's figures for the link panel and `status`: follows the link holder, the connection flag, the
// adapter and the signal strength once started, and counts every request and notification of the
// manager.
//
// Made together with the manager and hooked to its frames at once, so that an answer is counted before
// anyone who acts on it hears of it (a printed status line carries its own answer in the counts); it
// counts nothing until start().
class LinkMonitor : public QObject
{
    Q_OBJECT

public:
    LinkMonitor(AppState &state, BleManager &manager);

    // Called once; a link already up counts from now.
    void start();
    bool isStarted() const { return m_started; }

    // At the state's clock now.
    LinkFigures figures() const;

private:
    qint64 now() const;
    void onLinkChanged(bool up);
    void followLinkHolder();

    AppState &m_state;
    BleManager &m_manager;
    LinkTally m_tally;
    bool m_started = false;
};
