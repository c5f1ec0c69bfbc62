#pragma once

#include "cli/command_line.h"
#include "cli/parsed.h"
#include "core/history/history_store.h"
#include "core/l10n/start_language.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

class JsonValue;

inline constexpr int kExitSuccess = 0;
inline constexpr int kExitUsage = 2;
inline constexpr char kProgramName[] = "ohmtrail-cli";

// What a command prints and how the program ends. Errors leave `out` empty so scripts never read half
// results.
struct CliResult
{
    int exitCode = kExitSuccess;
    QByteArray out;
    QByteArray err;
};

// The history file as the history command reads it: the store, or why there is none.
struct HistoryAccess
{
    std::unique_ptr<HistoryStore> store;
    QString problem;
};

// What the commands need from the machine they run on, injected so tests can stand in for it.
struct CliContext
{
    // The language the app saved ("app_locale"), if the user ever picked one.
    std::function<std::optional<QString>()> savedLanguage;
    // The languages the system asks for (see systemLanguages()), read when no language is given or saved.
    std::function<QStringList()> preferredLanguages = [] { return systemLanguages(); };
    // --history-file given before the command.
    std::optional<QString> historyFile;
    // Opens the history file at `path` (the default file when none) for reading; never creates one.
    std::function<HistoryAccess(const std::optional<QString> &path)> openHistory;
    // Where a command that prints a long listing writes it as it goes (false: the output failed); unset,
    // the listing is returned in CliResult::out.
    std::function<bool(const QByteArray &bytes)> writeOut;
    std::function<QDateTime()> now = [] { return QDateTime::currentDateTime(); };
};

// One entry of the dispatch table.
struct CliCommand
{
    QString name;
    QString summary; // one line for the list of commands
    QString usage;   // the text of --help
    QStringList valueOptions;
    std::function<CliResult(const CommandLine &, const CliContext &)> run;
    QStringList flagOptions = {};
};

// Success: the text and a newline on stdout.
CliResult printed(const QString &text);
CliResult printed(const JsonValue &json);

// Bad usage or bad input: the message on stderr, with a pointer to the command's help.
CliResult usageError(const QString &command, const QString &message);

// Picks the language of decoded texts and names with S::setLocale: --lang when given ("en" or "zh"), else
// the language the window would start in (startLanguage(): the saved one, else the system's, else
// Chinese). Returns the code applied.
Parsed<QString> applyLanguage(const CommandLine &line, const CliContext &context);
