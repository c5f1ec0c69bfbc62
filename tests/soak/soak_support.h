#pragma once

#include <QFile>
#include <QHash>
#include <QString>
#include <QStringList>
#include <deque>
#include <functional>
#include <unistd.h>

// Resident set size of this process in kB (second field of /proc/self/statm).
inline qint64 residentKb()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return -1;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toLongLong() * (sysconf(_SC_PAGESIZE) / 1024) : -1;
}

// Peak resident set size in kB (VmHWM of /proc/self/status).
inline qint64 peakResidentKb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

// Takes over the message handler for a long run: counts the application's log lines by prefix and keeps
// only the newest ones, for the report of a failure. Memory stays flat however long the run.
class LogTally
{
public:
    explicit LogTally(QStringList prefixes, std::size_t keep = 60)
        : m_prefixes(std::move(prefixes)), m_keep(keep)
    {
        s_active = this;
        m_previous = qInstallMessageHandler(&LogTally::handle);
    }
    ~LogTally()
    {
        qInstallMessageHandler(m_previous);
        s_active = nullptr;
    }

    int count(const QString &prefix) const { return m_counts.value(prefix); }
    const std::deque<QString> &recent() const { return m_recent; }
    // Called with every line, before it is counted.
    void onLine(std::function<void(const QString &)> observer) { m_observer = std::move(observer); }
    // Marks the time of the lines that follow (virtual milliseconds).
    void setTime(qint64 ms) { m_timeMs = ms; }

private:
    static void handle(QtMsgType type, const QMessageLogContext &context, const QString &message)
    {
        LogTally *self = s_active;
        if (!self)
            return;
        // Warnings are not the application's log lines: they still reach the terminal.
        if (type != QtDebugMsg && type != QtInfoMsg && self->m_previous)
            self->m_previous(type, context, message);
        if (self->m_observer)
            self->m_observer(message);
        for (const QString &prefix : std::as_const(self->m_prefixes)) {
            if (message.startsWith(prefix))
                ++self->m_counts[prefix];
        }
        self->m_recent.push_back(
            QStringLiteral("%1 %2").arg(self->m_timeMs / 1000.0, 10, 'f', 3).arg(message));
        if (self->m_recent.size() > self->m_keep)
            self->m_recent.pop_front();
    }

    static inline LogTally *s_active = nullptr;
    QStringList m_prefixes;
    std::size_t m_keep;
    QHash<QString, int> m_counts;
    std::deque<QString> m_recent;
    std::function<void(const QString &)> m_observer;
    qint64 m_timeMs = 0;
    QtMessageHandler m_previous = nullptr;
};
