#pragma once

#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <memory>

struct MosquittoBrokerOptions
{
    // Also a TLS listener, with a certificate for IP 127.0.0.1 signed by a CA made for this broker.
    bool tls = false;
    // Set: this one user with this password, anonymous clients refused. Empty: anonymous clients allowed.
    QString userName;
    QString password;
};

// Debian's mosquitto (/usr/sbin/mosquitto, never the system service) on 127.0.0.1 with a configuration of
// its own in a temporary directory, no persistence. It can be stopped and started again on the same
// ports; it is killed with this object, or with the test process if that dies.
class MosquittoBroker
{
public:
    explicit MosquittoBroker(MosquittoBrokerOptions options = {});
    ~MosquittoBroker();

    MosquittoBroker(const MosquittoBroker &) = delete;
    MosquittoBroker &operator=(const MosquittoBroker &) = delete;

    // Starts the broker and waits until its ports accept connections. The first start picks free ports,
    // writes the configuration and makes the certificates; later starts reuse them.
    bool start(QString *error);
    // SIGTERM, then waits for the broker to exit: its clients see their connections closed.
    void stop();
    bool isRunning() const;

    QString host() const { return QStringLiteral("127.0.0.1"); }
    int port() const { return m_port; }
    int tlsPort() const { return m_tlsPort; } // 0 without TLS
    QString caFile() const;                   // the CA that signed the broker's certificate
    QString otherCaFile() const;              // a CA that signed nothing of this broker's
    // What the broker has logged so far, for a failing test's message.
    QString log() const;

private:
    bool prepare(QString *error);
    bool makeCertificates(QString *error);
    bool writeConfiguration(QString *error);
    bool waitUntilListening(QString *error);
    QString path(const QString &name) const { return m_directory.filePath(name); }

    MosquittoBrokerOptions m_options;
    QTemporaryDir m_directory;
    std::unique_ptr<QProcess> m_process;
    int m_port = 0;
    int m_tlsPort = 0;
};
