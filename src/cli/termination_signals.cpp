/*
 * Brings SIGINT, SIGTERM and SIGHUP into the event loop: the handler records the first signal and
 * writes each signal's number as one byte to a non-blocking self-pipe, and a QSocketNotifier on
 * the read end turns every byte into received(). The pipe, the first signal and the saved handlers
 * are file-level globals shared by the handler and the object.
 */
#include "termination_signals.h"

#include <QSocketNotifier>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {

// Read end, write end; -1 while no instance holds the pipe.
int s_pipe[2] = {-1, -1};
volatile std::sig_atomic_t s_arrived = 0; // the first signal's number
struct sigaction s_previousInt;
struct sigaction s_previousTerm;
struct sigaction s_previousHup;
struct sigaction s_previousPipe;

// Uses only write(), which may be called from a handler; errno is restored so the interrupted code
// sees its own value.
void onSignal(int signalNumber)
{
    // Later signals do not overwrite the first, which makes the exit status.
    if (s_arrived == 0)
        s_arrived = signalNumber;
    const char byte = char(signalNumber);
    const int savedErrno = errno;
    // The write end is non-blocking, so with a full pipe the byte is lost rather than the handler
    // blocking.
    [[maybe_unused]] const ssize_t written = ::write(s_pipe[1], &byte, 1);
    errno = savedErrno;
}

} // namespace

TerminationSignals::TerminationSignals()
{
    // On failure no handler is installed and m_notifier stays null, which tells the destructor
    // there is nothing to undo.
    if (::pipe2(s_pipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    m_notifier = new QSocketNotifier(s_pipe[0], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &TerminationSignals::onReadable);

    struct sigaction action = {};
    action.sa_handler = &onSignal;
    sigemptyset(&action.sa_mask);
    // Interrupted system calls go on: a write to stdout must not lose an answer half-way.
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGINT, &action, &s_previousInt);
    ::sigaction(SIGTERM, &action, &s_previousTerm);
    // A closed terminal or a service manager's reload ends the run as SIGTERM does, last batch kept.
    ::sigaction(SIGHUP, &action, &s_previousHup);

    struct sigaction ignore = {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ::sigaction(SIGPIPE, &ignore, &s_previousPipe);
}

TerminationSignals::~TerminationSignals()
{
    if (!m_notifier)
        return;
    ::sigaction(SIGINT, &s_previousInt, nullptr);
    ::sigaction(SIGTERM, &s_previousTerm, nullptr);
    ::sigaction(SIGHUP, &s_previousHup, nullptr);
    ::sigaction(SIGPIPE, &s_previousPipe, nullptr);
    delete m_notifier;
    ::close(s_pipe[0]);
    ::close(s_pipe[1]);
    s_pipe[0] = s_pipe[1] = -1;
}

void TerminationSignals::pipeClosed()
{
    // Queued, so received() is emitted from the event loop rather than from inside the caller
    // whose write failed.
    QMetaObject::invokeMethod(
        this, [this] { emit received(SIGPIPE); }, Qt::QueuedConnection);
}

bool TerminationSignals::arrived()
{
    return s_arrived != 0;
}

int TerminationSignals::arrivedSignal()
{
    return int(s_arrived);
}

void TerminationSignals::onReadable()
{
    char byte = 0;
    // The read end is non-blocking, so the loop drains every pending byte and stops when read()
    // returns -1 on an empty pipe.
    while (::read(s_pipe[0], &byte, 1) == 1)
        emit received(int(byte));
}
