#pragma once

#include "core/mqtt/bank_figures.h"
#include "core/mqtt/ha_discovery.h"
#include "core/mqtt/mqtt_commands.h"
#include "core/mqtt/state_pacing.h"

#include <QByteArray>
#include <QFuture>
#include <QObject>
#include <QString>
#include <optional>

class AlarmLog;
class AppState;
class ClockTimer;
class MqttBridge;
class SwitchPacing;

// Publishes one board of one application state: its availability, its state at most once a second
// (every answer that changed it, and every minute while it does not), its active alarms, and its
// discovery configs once its first answer tells how many cells and sensors it has. Takes the MOS switch
// commands for it. The board is the one linked, else the one bound: in the window it follows the user's
// choice, and the board left behind is marked offline.
class MqttPackPublisher : public QObject
{
    Q_OBJECT

public:
    MqttPackPublisher(MqttBridge &bridge, AppState &state, AlarmLog *alarms);

    // The pack's id in topics ("c0ffee000001"); empty while no board is bound or linked.
    QString packId() const { return m_packId; }
    bool isAvailable() const { return m_available; }
    // The latest reading, for the bank.
    const std::optional<PackReading> &latestReading() const { return m_reading; }

    // A new session: everything the broker should know, at once.
    void publishEverything();
    // The discovery configs again (Home Assistant restarted), then the state.
    void publishDiscoveryAndState();
    // Before the session ends on purpose: the board goes offline.
    void publishOffline();
    // A command from the set/<switch> topic of this pack. The switch ends in the state asked for last:
    // it switches at most once a second and one write at a time; a command in between waits, replaced
    // by any newer one, and goes out once the switch is free.
    void switchMos(MosSwitch which, bool on);

private:
    void onAnswer();
    void onLinkChanged();
    void followBoard();
    void setAvailable(bool available);
    void publishAvailability();
    void publishState(bool force);
    void publishAlarms();
    // all: every config (a new session, Home Assistant restarted); else only what changed since the
    // last ones sent, and the removal of entities that are gone.
    void publishDiscovery(bool all);
    QString boardName() const;
    void sendMos(MosSwitch which, bool on);
    QFuture<void> sendMosCommand(std::uint16_t reg, std::uint16_t value, QString name);
    // "the charge MOS of <pack>"; with `on`, "charge MOS on for <pack>".
    QString describe(MosSwitch which, std::optional<bool> on = std::nullopt) const;
    SwitchPacing &pacing(MosSwitch which);

    MqttBridge &m_bridge;
    AppState &m_state;
    AlarmLog *m_alarms;
    QString m_packId;
    bool m_available = false;
    QList<MqttMessage> m_discoverySent; // empty: none sent to this session yet
    std::optional<PackReading> m_reading;
    StatePacing m_pacing;
    ClockTimer *m_answerWatch;
    SwitchPacing *m_chargePacing;
    SwitchPacing *m_dischargePacing;
};
