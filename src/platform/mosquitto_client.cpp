/*
 * Runs each MQTT session on its own worker thread and reports back to the owner's thread through
 * queued calls. Every open, close and failure bumps a generation counter, so deliver() drops
 * reports from sessions that are no longer current. Closed sessions move to a retired list, and
 * their threads are joined once the session has ended. A new session waits for the retired ones to
 * end before it runs.
 */
#include "mosquitto_client.h"

#include <QMetaObject>
#include <algorithm>

using namespace std::chrono_literals;

MosquittoClient::MosquittoClient(QObject *parent) : MqttClient(parent) {}

MosquittoClient::~MosquittoClient()
{
    close();
    // One deadline shared by all retired workers: the session close time plus 500 ms from now, not
    // counted per worker.
    const auto deadline = std::chrono::steady_clock::now() + MosquittoSession::kCloseTime + 500ms;
    for (Worker &worker : m_retired) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        // A worker that has not ended by the deadline is detached instead of blocking destruction.
        if (worker.session->waitEnded(std::max(left, 0ms)))
            worker.thread.join();
        else
            worker.thread.detach(); // holds its own reference to the session
    }
}

void MosquittoClient::open(const MqttConnectOptions &options)
{
    close();
    // Reports carry this generation; any report queued after the next close() or open() no longer
    // matches.
    const quint64 generation = m_generation;
    QString why;
    MqttClient::Failure failure = MqttClient::Failure::Passing;
    std::shared_ptr<MosquittoSession> session = MosquittoSession::create(
        options,
        [this, generation](const MosquittoSession::Report &report) {
            QMetaObject::invokeMethod(
                this, [this, generation, report] { deliver(generation, report); }, Qt::QueuedConnection);
        },
        &why, &failure);
    if (!session) {
        // A creation failure is reported later through the event loop, so connectFailed is never
        // emitted during open().
        failLater(why, failure);
        return;
    }
    // A new session with the same client id must not reach the broker before the previous one has said
    // DISCONNECT: the broker would cut the old one, and publish its will.
    std::vector<std::shared_ptr<MosquittoSession>> previous;
    for (const Worker &worker : m_retired)
        previous.push_back(worker.session);
    // The previous sessions are captured by value, so the thread keeps them alive while it waits
    // for each one to end.
    std::thread thread([session, previous = std::move(previous)] {
        for (const auto &earlier : previous)
            earlier->waitEnded(MosquittoSession::kCloseTime);
        session->run();
    });
    m_current = Worker{std::move(session), std::move(thread)};
}

void MosquittoClient::close()
{
    ++m_generation;
    m_connected = false;
    retireCurrent();
    joinEnded();
}

bool MosquittoClient::publish(const QString &topic, const QByteArray &payload, bool retain, int qos)
{
    // Only QoS 0 and 1 are passed on; any other value, or no connected session, returns false.
    if (!m_connected || !m_current || qos < 0 || qos > 1)
        return false;
    return m_current->session->publish(topic, payload, retain, qos);
}

bool MosquittoClient::subscribe(const QString &topicFilter, int qos)
{
    if (!m_connected || !m_current || qos < 0 || qos > 1)
        return false;
    return m_current->session->subscribe(topicFilter, qos);
}

void MosquittoClient::deliver(quint64 generation, const MosquittoSession::Report &report)
{
    if (generation != m_generation)
        return;
    switch (report.event) {
    case MosquittoSession::Event::Connected:
        m_connected = true;
        emit connected();
        break;
    case MosquittoSession::Event::ConnectFailed:
    case MosquittoSession::Event::ConnectionLost:
        // The worker's last act: it returns right after this report.
        ++m_generation;
        m_connected = false;
        retireCurrent();
        joinEnded();
        if (report.event == MosquittoSession::Event::ConnectFailed)
            emit connectFailed(report.text, report.failure);
        else
            emit connectionLost(report.text);
        break;
    case MosquittoSession::Event::Message:
        emit messageReceived(report.text, report.payload);
        break;
    }
}

void MosquittoClient::failLater(const QString &why, MqttClient::Failure failure)
{
    QMetaObject::invokeMethod(
        this,
        [this, generation = m_generation, why, failure] {
            // Skipped if open() or close() ran after the failure was queued.
            if (generation == m_generation) {
                ++m_generation;
                emit connectFailed(why, failure);
            }
        },
        Qt::QueuedConnection);
}

void MosquittoClient::retireCurrent()
{
    if (!m_current)
        return;
    // Asks the session to finish; joinEnded() or the destructor joins the thread later.
    m_current->session->finish();
    m_retired.push_back(std::move(*m_current));
    m_current.reset();
}

void MosquittoClient::joinEnded()
{
    std::erase_if(m_retired, [](Worker &worker) {
        // Zero wait: only workers that have already ended are joined and removed, so this never
        // blocks.
        if (!worker.session->waitEnded(0ms))
            return false;
        worker.thread.join();
        return true;
    });
}
