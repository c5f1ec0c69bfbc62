#include "terminal.h"

#include <QByteArray>
#include <cerrno>
#include <fcntl.h>
#include <optional>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace {

// A line is read a byte at a time so that nothing after it is taken from the terminal. The wait wakes
// up now and then to notice a termination signal, since reads of a terminal restart after a handler.
constexpr int kPollIntervalMs = 100;

class TtyFile
{
public:
    TtyFile() : m_fd(::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC)) {}
    ~TtyFile()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    TtyFile(const TtyFile &) = delete;
    TtyFile &operator=(const TtyFile &) = delete;

    int fd() const { return m_fd; }
    void write(const QByteArray &bytes) const
    {
        qsizetype done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::write(m_fd, bytes.constData() + done, size_t(bytes.size() - done));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return;
            done += n;
        }
    }

private:
    int m_fd;
};

// Echo off for as long as it lives; the terminal's own settings come back however the read ends.
class EchoOff
{
public:
    explicit EchoOff(int fd) : m_fd(fd)
    {
        m_active = ::tcgetattr(fd, &m_saved) == 0;
        if (!m_active)
            return;
        termios quiet = m_saved;
        quiet.c_lflag &= tcflag_t(~ECHO);
        quiet.c_lflag |= ECHONL;
        ::tcsetattr(fd, TCSAFLUSH, &quiet);
    }
    ~EchoOff()
    {
        if (m_active)
            ::tcsetattr(m_fd, TCSAFLUSH, &m_saved);
    }
    EchoOff(const EchoOff &) = delete;
    EchoOff &operator=(const EchoOff &) = delete;

private:
    int m_fd;
    termios m_saved{};
    bool m_active = false;
};

} // namespace

TtyTerminal::TtyTerminal(std::function<bool()> interrupted) : m_interrupted(std::move(interrupted)) {}

TerminalAnswer TtyTerminal::readLine(const QString &prompt)
{
    return ask(prompt, true);
}

TerminalAnswer TtyTerminal::readSecret(const QString &prompt)
{
    return ask(prompt, false);
}

TerminalAnswer TtyTerminal::ask(const QString &prompt, bool echo)
{
    const TtyFile tty;
    if (tty.fd() < 0)
        return {};
    tty.write(prompt.toUtf8());
    std::optional<EchoOff> quiet;
    if (!echo)
        quiet.emplace(tty.fd());

    QByteArray line;
    for (;;) {
        if (m_interrupted && m_interrupted())
            return {TerminalAnswer::Kind::Interrupted, {}};
        pollfd wait{tty.fd(), POLLIN, 0};
        const int ready = ::poll(&wait, 1, kPollIntervalMs);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready < 0)
            return {};
        if (ready == 0)
            continue;
        char byte = 0;
        const ssize_t n = ::read(tty.fd(), &byte, 1);
        if (n < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (n <= 0 || byte == '\n') // end of input counts as the end of the line
            break;
        line.append(byte);
    }
    if (line.endsWith('\r'))
        line.chop(1);
    return TerminalAnswer::typed(QString::fromUtf8(line));
}
