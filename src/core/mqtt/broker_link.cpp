/*
 * Runs the reconnect loop around an MqttClient. attempt() opens the client, the client's
 * connected, connectFailed and connectionLost signals reset or advance the retry wait, and a
 * single-shot Clock timer calls attempt() again. m_running silences everything after stop(), and
 * m_attempting lets connected and connectFailed count only while this link has an attempt open.
 */
#include "broker_link.h"

#include "core/time/clock.h"

#include <algorithm>

BrokerLink::BrokerLink(MqttClient &client, Clock &clock, MqttConnectOptions options, QObject *parent)
    : QObject(parent), m_client(client), m_options(std::move(options)), m_retryTimer(clock.createTimer(this))
{
    m_retryTimer->setSingleShot(true);
    connect(m_retryTimer, &ClockTimer::timeout, this, &BrokerLink::attempt);
    // A successful session resets the wait to 1 s and ends any outage before sessionStarted.
    connect(&m_client, &MqttClient::connected, this, [this] {
        if (!m_running || !m_attempting)
            return;
        m_attempting = false;
        m_nextRetry = kFirstRetry;
        m_outageRefused = false;
        if (std::exchange(m_inOutage, false))
            emit outageEnded();
        emit sessionStarted();
    });
    connect(&m_client, &MqttClient::connectFailed, this,
            [this](const QString &why, MqttClient::Failure failure) {
                if (!m_running || !m_attempting)
                    return;
                m_attempting = false;
                onFailure(why, failure);
            });
    // A lost session is a passing failure, so it is retried right away with the usual wait.
    connect(&m_client, &MqttClient::connectionLost, this, [this](const QString &why) {
        if (!m_running)
            return;
        emit sessionEnded();
        onFailure(why, MqttClient::Failure::Passing);
    });
}

QString BrokerLink::brokerAddress() const
{
    return QStringLiteral("%1:%2").arg(m_options.host).arg(m_options.port);
}

void BrokerLink::start()
{
    if (m_running)
        return;
    m_running = true;
    m_nextRetry = kFirstRetry;
    attempt();
}

void BrokerLink::stop()
{
    if (!m_running)
        return;
    m_running = false;
    m_attempting = false;
    m_retryTimer->stop();
    m_client.close();
}

void BrokerLink::attempt()
{
    if (!m_running)
        return;
    m_attempting = true;
    m_client.open(m_options);
}

void BrokerLink::onFailure(const QString &why, MqttClient::Failure failure)
{
    if (failure == MqttClient::Failure::Lasting) {
        // stop() runs before gaveUp, so handlers already see isRunning() false.
        stop();
        emit gaveUp(why);
        return;
    }
    const bool refused = failure == MqttClient::Failure::Refused;
    if (refused)
        m_nextRetry = kLongestRetry;
    // Said again when the outage changes its nature: a broker back up that now refuses the password.
    const bool began = !std::exchange(m_inOutage, true);
    const bool changed = refused != std::exchange(m_outageRefused, refused);
    if (began || changed)
        emit outageBegan(why, refused);
    // The wait doubles from 1 s: 1, 2, 4, 8, 16, 32, then 60 from then on. After a refusal, both
    // this wait and the next one are 60 s.
    m_retryTimer->start(m_nextRetry);
    m_nextRetry = std::min(m_nextRetry * 2, kLongestRetry);
}
