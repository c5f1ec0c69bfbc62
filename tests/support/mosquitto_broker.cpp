/*
 * Runs a private mosquitto process for tests. On the first start() it picks one free loopback port
 * (two with TLS), optionally makes two CAs and a server certificate with openssl, writes a
 * password file with mosquitto_passwd, and writes a configuration, all inside a temporary
 * directory. Later starts reuse those files and ports. start() launches the broker with its output
 * appended to a file and polls the ports until they accept connections or the process exits;
 * stop() and the destructor end it with terminate or kill. Helper commands run synchronously with
 * a timeout, and failures are reported through the error string.
 */
#include "mosquitto_broker.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>
#include <csignal>
#include <sys/prctl.h>
#include <unistd.h>

namespace {

constexpr int kStartTimeoutMs = 10000;
constexpr int kCommandTimeoutMs = 20000;

const QString kMosquitto = QStringLiteral("/usr/sbin/mosquitto");
const QString kMosquittoPasswd = QStringLiteral("/usr/bin/mosquitto_passwd");
const QString kOpenSsl = QStringLiteral("/usr/bin/openssl");

// Binds a throwaway server to port 0 so the system picks a port, then reads the number back; the
// probe closes on return. A result of 0 means nothing could be bound, which prepare() treats as
// failure.
int freePort()
{
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0))
        return 0;
    return probe.serverPort();
}

// Output and errors are merged so the failure text carries what the tool printed; a timeout, a
// crash and a non-zero exit all count as failure.
bool run(const QString &program, const QStringList &arguments, QString *error)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    if (!process.waitForFinished(kCommandTimeoutMs) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0) {
        *error = QStringLiteral("%1 %2 failed: %3 %4")
                     .arg(program, arguments.join(QLatin1Char(' ')), process.errorString(),
                          QString::fromLocal8Bit(process.readAll()));
        return false;
    }
    return true;
}

// A short write counts as a failure too, not only a failed open.
bool writeFile(const QString &path, const QByteArray &contents, QString *error)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(contents) != contents.size()) {
        *error = QStringLiteral("cannot write %1: %2").arg(path, file.errorString());
        return false;
    }
    return true;
}

// Waits at most 200 ms for the connection.
bool accepts(int port)
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, quint16(port));
    return socket.waitForConnected(200);
}

// EC keys: quick to make, unlike RSA.
QStringList newKeyArguments(const QString &keyFile)
{
    return {QStringLiteral("-newkey"),
            QStringLiteral("ec"),
            QStringLiteral("-pkeyopt"),
            QStringLiteral("ec_paramgen_curve:prime256v1"),
            QStringLiteral("-nodes"),
            QStringLiteral("-keyout"),
            keyFile};
}

} // namespace

MosquittoBroker::MosquittoBroker(MosquittoBrokerOptions options) : m_options(std::move(options)) {}

// Kills rather than terminating, with the wait bounded at 2 s.
MosquittoBroker::~MosquittoBroker()
{
    if (m_process && m_process->state() != QProcess::NotRunning) {
        m_process->kill();
        m_process->waitForFinished(2000);
    }
}

QString MosquittoBroker::caFile() const
{
    return path(QStringLiteral("ca.crt"));
}

QString MosquittoBroker::otherCaFile() const
{
    return path(QStringLiteral("other-ca.crt"));
}

QString MosquittoBroker::log() const
{
    QFile file(path(QStringLiteral("broker.log")));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

bool MosquittoBroker::isRunning() const
{
    return m_process && m_process->state() == QProcess::Running;
}

bool MosquittoBroker::start(QString *error)
{
    if (isRunning())
        return true;
    // m_port stays 0 until prepare() has picked ports, so a preparation that fails before that is
    // tried again on the next start(), and a successful one is never repeated.
    if (m_port == 0 && !prepare(error))
        return false;
    m_process = std::make_unique<QProcess>();
    // Runs in the child before exec: the kernel sends SIGKILL to the broker when the test process
    // dies, so no broker outlives a crashed test.
    m_process->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
    m_process->setProcessChannelMode(QProcess::MergedChannels);
    // Appends so the output of every start of this broker stays in one file across restarts.
    m_process->setStandardOutputFile(path(QStringLiteral("output.log")), QIODevice::Append);
    m_process->start(kMosquitto, {QStringLiteral("-c"), path(QStringLiteral("mosquitto.conf"))});
    if (!m_process->waitForStarted(kStartTimeoutMs)) {
        *error = QStringLiteral("cannot start %1: %2").arg(kMosquitto, m_process->errorString());
        return false;
    }
    // A started process is not yet a listening broker, so success waits for the ports.
    return waitUntilListening(error);
}

void MosquittoBroker::stop()
{
    if (!isRunning())
        return;
    // SIGTERM first so clients see their connections closed, then a kill after 5 s.
    m_process->terminate();
    if (!m_process->waitForFinished(5000)) {
        m_process->kill();
        m_process->waitForFinished(2000);
    }
}

bool MosquittoBroker::prepare(QString *error)
{
    if (!m_directory.isValid()) {
        *error = QStringLiteral("cannot make a temporary directory");
        return false;
    }
    m_port = freePort();
    // The TLS port stays 0 without TLS, and tlsPort() and waitUntilListening() rely on that.
    m_tlsPort = m_options.tls ? freePort() : 0;
    if (m_port == 0 || (m_options.tls && m_tlsPort == 0)) {
        *error = QStringLiteral("no free port on 127.0.0.1");
        return false;
    }
    if (m_options.tls && !makeCertificates(error))
        return false;
    // -c creates the password file afresh, and -b takes the password from the command line.
    if (!m_options.userName.isEmpty() &&
        !run(kMosquittoPasswd,
             {QStringLiteral("-c"), QStringLiteral("-b"), path(QStringLiteral("passwords")),
              m_options.userName, m_options.password},
             error))
        return false;
    return writeConfiguration(error);
}

bool MosquittoBroker::makeCertificates(QString *error)
{
    // Each CA is a self-signed certificate valid for 2 days with a fresh EC key, written as
    // <name>.key and <name>.crt.
    const auto makeCa = [&](const QString &name, const QString &commonName) {
        return run(kOpenSsl,
                   QStringList{QStringLiteral("req"), QStringLiteral("-x509")}
                       << newKeyArguments(path(name + QStringLiteral(".key")))
                       << QStringList{QStringLiteral("-out"), path(name + QStringLiteral(".crt")),
                                      QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-subj"),
                                      QStringLiteral("/CN=") + commonName},
                   error);
    };
    return makeCa(QStringLiteral("ca"), QStringLiteral("Ohmtrail test CA")) &&
           makeCa(QStringLiteral("other-ca"), QStringLiteral("Unrelated test CA")) &&
           run(kOpenSsl,
               QStringList{QStringLiteral("req")}
                   << newKeyArguments(path(QStringLiteral("server.key")))
                   << QStringList{QStringLiteral("-out"), path(QStringLiteral("server.csr")),
                                  QStringLiteral("-subj"), QStringLiteral("/CN=127.0.0.1")},
               error) &&
           writeFile(path(QStringLiteral("server.ext")), "subjectAltName=IP:127.0.0.1\n", error) &&
           run(kOpenSsl,
               {QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"),
                path(QStringLiteral("server.csr")), QStringLiteral("-CA"), caFile(), QStringLiteral("-CAkey"),
                path(QStringLiteral("ca.key")), QStringLiteral("-CAcreateserial"), QStringLiteral("-out"),
                path(QStringLiteral("server.crt")), QStringLiteral("-days"), QStringLiteral("2"),
                QStringLiteral("-extfile"), path(QStringLiteral("server.ext"))},
               error);
}

bool MosquittoBroker::writeConfiguration(QString *error)
{
    // With per_listener_settings false, allow_anonymous and password_file apply to every listener,
    // including the TLS one.
    QStringList lines{
        QStringLiteral("per_listener_settings false"),
        QStringLiteral("persistence false"),
        QStringLiteral("log_dest file ") + path(QStringLiteral("broker.log")),
        QStringLiteral("log_type all"),
        QStringLiteral("allow_anonymous %1").arg(m_options.userName.isEmpty() ? "true" : "false"),
    };
    // As root mosquitto would switch to its own user, who cannot read this directory.
    if (::geteuid() == 0)
        lines << QStringLiteral("user root");
    if (!m_options.userName.isEmpty())
        lines << QStringLiteral("password_file ") + path(QStringLiteral("passwords"));
    // The plain listener is written before the TLS one, so the cafile, certfile and keyfile lines
    // that follow belong to the TLS listener only.
    lines << QStringLiteral("listener %1 127.0.0.1").arg(m_port);
    if (m_options.tls) {
        lines << QStringLiteral("listener %1 127.0.0.1").arg(m_tlsPort)
              << QStringLiteral("cafile ") + caFile()
              << QStringLiteral("certfile ") + path(QStringLiteral("server.crt"))
              << QStringLiteral("keyfile ") + path(QStringLiteral("server.key"));
    }
    return writeFile(path(QStringLiteral("mosquitto.conf")),
                     (lines.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8(), error);
}

bool MosquittoBroker::waitUntilListening(QString *error)
{
    // Polls both ports until the deadline. waitForFinished(10) doubles as a short pause and
    // notices a broker that exited, so its log goes into the error at once.
    const QDeadlineTimer deadline(kStartTimeoutMs);
    while (!deadline.hasExpired()) {
        if (accepts(m_port) && (m_tlsPort == 0 || accepts(m_tlsPort)))
            return true;
        if (m_process->waitForFinished(10)) {
            *error =
                QStringLiteral("mosquitto exited with code %1:\n%2").arg(m_process->exitCode()).arg(log());
            return false;
        }
    }
    *error = QStringLiteral("mosquitto did not listen on 127.0.0.1:%1 in time:\n%2").arg(m_port).arg(log());
    return false;
}
