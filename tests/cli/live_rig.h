#pragma once

#include "cli/cli_log.h"
#include "cli/live_context.h"
#include "cli/terminal.h"
#include "core/storage/memory_key_value_store.h"
#include "providers/app_state.h"
#include "sim/simulated_ble_central.h"
#include "sim/virtual_bms.h"
#include "sim/virtual_clock.h"
#include "support/virtual_await.h"

#include <QQueue>
#include <stdexcept>

// A terminal that answers from a script: each prompt takes the next answer, and none left means there
// is no terminal. Prompts are kept, so tests can see what was asked.
class ScriptedTerminal : public Terminal
{
public:
    QQueue<TerminalAnswer> answers;
    QStringList prompts;

    TerminalAnswer readLine(const QString &prompt) override { return next(prompt); }
    TerminalAnswer readSecret(const QString &prompt) override { return next(prompt); }

private:
    TerminalAnswer next(const QString &prompt)
    {
        prompts << prompt;
        return answers.isEmpty() ? TerminalAnswer{} : answers.dequeue();
    }
};

// One live command at a time on the application's state over the simulated board, on virtual time,
// as ohmtrail-cli wires it (minus the process): output, log and environment are captured.
struct LiveRig
{
    static inline const QString kBoardId = QStringLiteral("C0:FF:EE:00:00:01");

    explicit LiveRig(SimulationOptions options = {}) : central(clock, options), state(central, clock)
    {
        QObject::connect(&central.bms(), &VirtualBms::requestReceived, [this](const QByteArray &frame) {
            requests << Request{frame, clock.elapsedMs()};
        });
        state.setUncaughtErrorHandler([](const QString &) {});
        // What every command of the program runs beside it; start() adds what the command asks for.
        state.start(LiveCommand{}.background);
    }

    // Starts the command; the clock moves only in await() or advance().
    QFuture<int> start(const LiveCommand &command, const QStringList &arguments)
    {
        const Parsed<CommandLine> line =
            parseCommandLine(arguments, command.valueOptions, command.flagOptions);
        if (!line.ok())
            throw std::runtime_error(line.error().toStdString());
        state.start(command.background); // as the program does before it runs the command
        return command.run(line.value(), context);
    }

    // Runs the command to its end (on virtual time) and gives its exit status.
    int run(const LiveCommand &command, const QStringList &arguments,
            std::chrono::milliseconds limit = std::chrono::minutes(5))
    {
        return await(start(command, arguments), limit);
    }

    // Moves time on until `done` holds (checked every 10 ms).
    void advanceUntil(const std::function<bool()> &done,
                      std::chrono::milliseconds limit = std::chrono::minutes(1))
    {
        ::advanceUntil(clock, done, std::chrono::milliseconds(10), limit);
    }

    template <typename T>
    T await(QFuture<T> future, std::chrono::milliseconds limit = std::chrono::minutes(5))
    {
        return awaitOnClock(clock, std::move(future), std::chrono::milliseconds(10), limit);
    }

    // What the program does after every command.
    void closeLink()
    {
        state.manualDisconnectProvider().set(true);
        await(state.bleNotifierProvider().disconnect());
    }

    QList<QByteArray> requestsSince(qsizetype first = 0) const
    {
        QList<QByteArray> frames;
        for (qsizetype i = first; i < requests.size(); ++i)
            frames << requests[i].frame;
        return frames;
    }

    struct Request
    {
        QByteArray frame;
        qint64 atMs;
    };

    VirtualClock clock;
    SimulatedBleCentral central;
    MemoryKeyValueStore store;
    AppState state;
    ScriptedTerminal terminal;
    LinkDiagnostics diagnostics;
    Interruption interruption;
    QByteArray out;
    QByteArray err;
    QHash<QString, QString> environment;
    QList<Request> requests;
    CliLog log{false, diagnostics, [this](const QByteArray &bytes) { err += bytes; }};
    LiveContext context{
        state,
        central,
        store,
        terminal,
        diagnostics,
        interruption,
        {[this](const QByteArray &bytes) { out += bytes; },
         [this](const QByteArray &bytes) { err += bytes; }},
        [this](const QString &name) {
            return environment.contains(name) ? std::optional(environment.value(name)) : std::nullopt;
        },
    };
};
