#pragma once

#include "cli/live_context.h"
#include "core/output/status_format.h"

#include <QFuture>
#include <QObject>
#include <QPromise>
#include <optional>

class ClockTimer;

// Prints the status answers that the application's polling brings in over an open link, until enough
// were printed, the user interrupts a follow, or there is no answer to print.
//
// Following (`follow`), the device is bound for this run (never saved) and the application's automatic
// reconnection and connection bring a lost link back; the watch goes on through the drop and gives up
// only when the link stays down for a long while. Without it, a drop before the answer fails.
class StatusWatch : public QObject
{
public:
    struct Options
    {
        StatusFormat format = StatusFormat::Text;
        int count = 1; // answers to print; 0: no limit
        bool follow = false;
        // Count the answers without printing them (a command that prints something else per answer).
        bool printAnswers = true;
    };

    StatusWatch(LiveContext &context, QString command, Options options);

    // Gives the exit status.
    QFuture<int> run();

private:
    void onAnswer();
    void onLinkChanged(bool up);
    void fail(const QString &message);
    void finish(int exitCode);

    LiveContext &m_context;
    QString m_command;
    Options m_options;
    QString m_deviceId;
    int m_printed = 0;
    bool m_finished = false;
    QPromise<int> m_result;
    ClockTimer *m_firstAnswerTimer;
    ClockTimer *m_giveUpTimer;
    std::optional<InterruptHandling> m_interruptHandling;
};
