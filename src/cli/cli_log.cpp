/*
 * Routes Qt log messages to stderr while a CliLog exists, and keeps the last Bluetooth connect
 * failure in LinkDiagnostics. The constructor installs a static handler that reaches the instance
 * through s_active, and the destructor restores the previous handler. Lines in "ohmtrail."
 * categories always feed the diagnostics but are printed only with --verbose. Other categories
 * print with verbose or when critical or fatal.
 */
#include "cli_log.h"

namespace {

const QString kConnectError = QStringLiteral("[BLE] connect error: ");
const QString kNoMatchingGroup = QStringLiteral("[BLE] no matching UUID group found");
// The manager names the failed step on a second line: "\n    while connecting".
const QString kWhileLine = QStringLiteral("\n    while ");

} // namespace

void LinkDiagnostics::observe(const QString &line)
{
    if (line.startsWith(kConnectError)) {
        QString reason = line.mid(kConnectError.size());
        const qsizetype step = reason.indexOf(kWhileLine);
        // For example, "[BLE] connect error: timeout\n    while connecting" is stored as "timeout
        // (while connecting)".
        if (step >= 0)
            reason =
                QStringLiteral("%1 (while %2)").arg(reason.left(step), reason.mid(step + kWhileLine.size()));
        m_connectFailure = reason;
    } else if (line.startsWith(kNoMatchingGroup)) {
        // Each matching line replaces the stored reason, so the last failure seen is the one kept.
        m_connectFailure = QStringLiteral("it offers none of the supported serial bridge services");
    }
}

CliLog::CliLog(bool verbose, LinkDiagnostics &diagnostics, std::function<void(const QByteArray &)> err)
    : m_verbose(verbose), m_diagnostics(diagnostics), m_err(std::move(err))
{
    // Only one log can be active, because the static handler finds its instance through this
    // pointer.
    s_active = this;
    m_previous = qInstallMessageHandler(&CliLog::handle);
}

CliLog::~CliLog()
{
    qInstallMessageHandler(m_previous);
    s_active = nullptr;
}

void CliLog::uncaught(const QString &error) const
{
    if (m_verbose)
        m_err(QStringLiteral("[uncaught] %1\n").arg(error).toUtf8());
}

void CliLog::handle(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    const CliLog *log = s_active;
    if (!log)
        return;
    // A null category counts as empty, so such a message takes the general branch below.
    const QByteArray category(context.category ? context.category : "");
    if (category.startsWith("ohmtrail.")) {
        log->m_diagnostics.observe(message);
        if (log->m_verbose)
            log->m_err(message.toUtf8() + '\n');
        return;
    }
    if (log->m_verbose || type == QtCriticalMsg || type == QtFatalMsg)
        log->m_err(category + ": " + message.toUtf8() + '\n');
}
