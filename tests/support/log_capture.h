/*
 * Swaps in a static Qt message handler for as long as one object lives: messages whose category
 * name starts with the given prefix are stored as text, and all others go to the handler that was
 * installed before. The destructor puts that handler back, and count() tallies the stored lines by
 * their leading text.
 */
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QtGlobal>

// Collects the log lines of the logging categories starting with a prefix while it lives (one capture
// at a time).
class LogCapture
{
public:
    explicit LogCapture(const char *category) : m_category(category)
    {
        s_active = this;
        m_previous = qInstallMessageHandler(&LogCapture::handle);
    }
    ~LogCapture()
    {
        qInstallMessageHandler(m_previous);
        s_active = nullptr;
    }

    const QStringList &lines() const { return m_lines; }
    void clear() { m_lines.clear(); }
    int count(const QString &prefix) const
    {
        int n = 0;
        for (const QString &line : m_lines)
            n += line.startsWith(prefix) ? 1 : 0;
        return n;
    }

private:
    static void handle(QtMsgType type, const QMessageLogContext &context, const QString &message)
    {
        // The match is a byte prefix, so the prefix "a.b" also keeps the category "a.b.c".
        if (s_active && context.category &&
            QByteArray(context.category).startsWith(QByteArray(s_active->m_category))) {
            s_active->m_lines.append(message);
            return;
        }
        if (s_active && s_active->m_previous)
            s_active->m_previous(type, context, message);
    }

    static inline LogCapture *s_active = nullptr;
    const char *m_category;
    QtMessageHandler m_previous = nullptr;
    QStringList m_lines;
};
