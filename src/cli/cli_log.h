#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>
#include <functional>

// What the link's log said about the last connect that failed, so that a command can say why in one
// line without --verbose. The link gives false and logs rather than failing, so its log is where the
// reason lives.
class LinkDiagnostics
{
public:
    void observe(const QString &line);
    void clear() { m_connectFailure.clear(); }
    // Empty when no connect failed since the last clear().
    const QString &connectFailure() const { return m_connectFailure; }

private:
    QString m_connectFailure;
};

// Takes over Qt's messages while it lives. The lines of the ohmtrail.* categories ("[BLE] ",
// "[Settings] ") reach the diagnostics always and `err` only when verbose; messages of other categories
// (Qt's own) reach `err` only when verbose, except critical ones. One at a time.
class CliLog
{
public:
    CliLog(bool verbose, LinkDiagnostics &diagnostics, std::function<void(const QByteArray &)> err);
    ~CliLog();
    CliLog(const CliLog &) = delete;
    CliLog &operator=(const CliLog &) = delete;

    // A failure nobody awaited (e.g. a poll written while the link went down): noise unless verbose.
    void uncaught(const QString &error) const;

private:
    static void handle(QtMsgType type, const QMessageLogContext &context, const QString &message);

    static inline CliLog *s_active = nullptr;
    bool m_verbose;
    LinkDiagnostics &m_diagnostics;
    std::function<void(const QByteArray &)> m_err;
    QtMessageHandler m_previous = nullptr;
};
