#pragma once

#include <QObject>

class QSocketNotifier;

// SIGINT, SIGTERM and SIGHUP, brought into the event loop: the handlers only note the signal and write a byte
// to a pipe that the loop watches. SIGPIPE is ignored meanwhile, so that a reader of the output going
// away (`| head`) ends the program through pipeClosed() rather than killing it with a link still open.
// The previous handlers come back when this goes. One at a time.
class TerminationSignals : public QObject
{
    Q_OBJECT

public:
    TerminationSignals();
    ~TerminationSignals() override;

    // A write to stdout failed: reported as SIGPIPE, from the event loop.
    void pipeClosed();

    // Whether a signal arrived, already from inside the handler: for a blocking read of the terminal,
    // which keeps the event loop from seeing the pipe.
    static bool arrived();
    // The first signal that arrived, 0 before any: its number makes the exit status (128 + number).
    static int arrivedSignal();

signals:
    void received(int signalNumber);

private:
    void onReadable();

    QSocketNotifier *m_notifier = nullptr;
};
