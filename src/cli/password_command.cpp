/*
 * Runs the password command: it parses the arguments, refuses positional ones, makes sure the
 * store can save, asks for the current password unless it is lost, gets the new one, checks it,
 * stores it and confirms the save. PasswordRun holds the injected io for a single run. Its helpers
 * checkCurrent and newPassword record a failing exit status in m_status and return false or
 * nullopt, and run then returns that status. The order of steps in run matters: the current
 * password is checked before the new one is asked for, and the store is checked both before
 * anything is asked and again after writing.
 */
#include "password_command.h"

#include "cli/admin_password.h"
#include "cli/cli_command.h"
#include "cli/command_line.h"
#include "cli/live_context.h"
#include "cli/terminal.h"
#include "core/log/printable_text.h"
#include "core/storage/admin_password.h"
#include "core/storage/key_value_store.h"

namespace {

// The command's name as a QString, used as the subject of usage errors and as the second word of
// failure messages.
const QString kPassword = QString::fromLatin1(kPasswordCommand);

// The first arg call fills %1 to %3 with the default password and the two variable names, and the
// second fills the remaining %4 with the length limit.
QString usage()
{
    return QStringLiteral("Usage: ohmtrail-cli password [--stdin]\n"
                          "\n"
                          "Sets the administrator password that parameter writes and restores ask for (the\n"
                          "app's adminPassword setting), in the settings file the window shares. It asks\n"
                          "for the password in force first (the factory default is %1); a password that\n"
                          "could not be read from a damaged or unreadable settings file needs none. Then it\n"
                          "asks for the new one twice, without echo, on the terminal.\n"
                          "\n"
                          "Scripts give the passwords in the environment, never on the command line:\n"
                          "  %2        the current password\n"
                          "  %3    the new password\n"
                          "  --stdin    take the new password from the first line of standard input instead\n"
                          "\n"
                          "A password is 1 to %4 characters without control characters.\n"
                          "\n"
                          "Exit status: 0 saved, 1 not saved (a wrong current password, or the settings\n"
                          "file cannot be read or written), 2 bad usage (also an empty, too long or\n"
                          "mistyped new password, or no way to ask for one).")
        .arg(QString::fromLatin1(kDefaultAdminPassword), QString::fromLatin1(kAdminPasswordVariable),
             QString::fromLatin1(kNewAdminPasswordVariable))
        .arg(kAdminPasswordMaxLength);
}

// One run of the command; it keeps a reference to the io, so it must not outlive it.
class PasswordRun
{
public:
    explicit PasswordRun(PasswordCommandIo &io) : m_io(io) {}

    int run(const CommandLine &line);

private:
    // Writes "<program> password: <message>" to err and returns status, so a caller can return it
    // or keep it in m_status in one step.
    int fail(int status, const QString &message)
    {
        m_io.err(QStringLiteral("%1 %2: %3\n")
                     .arg(QString::fromLatin1(kProgramName), kPassword, message)
                     .toUtf8());
        return status;
    }
    // Same pattern for usage errors: writes the text usageError builds and always yields
    // kExitUsage.
    int usageFail(const QString &message)
    {
        m_io.err(usageError(kPassword, message).err);
        return kExitUsage;
    }
    // Names the settings file in messages: printableText of the store's location, or "the
    // settings" when the location is empty.
    QString fileName() const
    {
        return m_io.store.location().isEmpty() ? QStringLiteral("the settings")
                                               : printableText(m_io.store.location());
    }
    // Whether the current password was given, when one is set; false after a failure (`m_status`).
    bool checkCurrent(const AdminPassword &current);
    // Returns the new password, or nullopt after setting m_status; lost only changes the terminal
    // prompt.
    std::optional<QString> newPassword(const CommandLine &line, bool lost);

    PasswordCommandIo &m_io;
    // Stays kExitSuccess until a failing path in checkCurrent or newPassword sets it; run reads it
    // only after one of them has failed.
    int m_status = kExitSuccess;
};

// A Lost password is accepted without asking for anything. Otherwise the environment variable wins
// over the terminal even when a terminal is present, and an empty value in it still counts as the
// given password.
bool PasswordRun::checkCurrent(const AdminPassword &current)
{
    if (current.state == AdminPassword::State::Lost)
        return true;
    QString given;
    if (const std::optional<QString> variable =
            m_io.environment(QString::fromLatin1(kAdminPasswordVariable))) {
        given = *variable;
    } else {
        const TerminalAnswer answer =
            m_io.terminal.readSecret(QStringLiteral("Current administrator password: "));
        // An interruption exits with kExitInterrupted and writes no message of its own.
        if (answer.kind == TerminalAnswer::Kind::Interrupted) {
            m_status = kExitInterrupted;
            return false;
        }
        // With no terminal and no variable there is no way to ask, which counts as bad usage
        // rather than a wrong password.
        if (answer.kind == TerminalAnswer::Kind::NoTerminal) {
            m_status =
                usageFail(QStringLiteral("the current administrator password is needed: set %1 or run on "
                                         "a terminal")
                              .arg(QString::fromLatin1(kAdminPasswordVariable)));
            return false;
        }
        given = answer.text;
    }
    // current.unlocks decides whether the given text matches; a mismatch is exit 1 with nothing
    // written to the store.
    if (!current.unlocks(given)) {
        m_status = fail(kExitFailure, QStringLiteral("Wrong password; the password was not changed"));
        return false;
    }
    return true;
}

// Sources in order: the environment variable, then --stdin, then the terminal twice. A value from
// the variable or from standard input is returned unchecked; run rejects empty or bad ones later.
std::optional<QString> PasswordRun::newPassword(const CommandLine &line, bool lost)
{
    const std::optional<QString> variable = m_io.environment(QString::fromLatin1(kNewAdminPasswordVariable));
    // Both sources at once are refused before anything is read, so standard input is never
    // consumed in that case.
    if (variable && line.flag(QStringLiteral("stdin"))) {
        m_status = usageFail(QStringLiteral("give the new password either in %1 or with --stdin, not both")
                                 .arg(QString::fromLatin1(kNewAdminPasswordVariable)));
        return std::nullopt;
    }
    if (variable)
        return variable;
    if (line.flag(QStringLiteral("stdin"))) {
        // standardInputLine answers Text for a line, Interrupted on a termination signal and
        // NoTerminal when there is no line; the last becomes a usage error.
        const TerminalAnswer read = m_io.standardInputLine();
        if (read.kind == TerminalAnswer::Kind::Text)
            return read.text;
        m_status =
            read.kind == TerminalAnswer::Kind::Interrupted
                ? kExitInterrupted
                : usageFail(QStringLiteral("--stdin: standard input holds no line with the new password"));
        return std::nullopt;
    }
    const TerminalAnswer first = m_io.terminal.readSecret(
        lost ? QStringLiteral("New administrator password (the saved one could not be read): ")
             : QStringLiteral("New administrator password: "));
    // If the first entry is Text but the repeat answers NoTerminal, neither inner branch returns
    // and first is not Interrupted, so control reaches the generic "the new password is needed"
    // error below.
    if (first.kind == TerminalAnswer::Kind::Text) {
        const TerminalAnswer again = m_io.terminal.readSecret(QStringLiteral("Repeat the new password: "));
        if (again.kind == TerminalAnswer::Kind::Text) {
            // Only two identical entries are accepted; a mismatch is a usage error, not a failure.
            if (again.text == first.text)
                return first.text;
            m_status = usageFail(QStringLiteral("the two entries differ; nothing was saved"));
            return std::nullopt;
        }
        if (again.kind == TerminalAnswer::Kind::Interrupted) {
            m_status = kExitInterrupted;
            return std::nullopt;
        }
    }
    if (first.kind == TerminalAnswer::Kind::Interrupted) {
        m_status = kExitInterrupted;
        return std::nullopt;
    }
    // Reached when the first entry has no terminal, or when the repeat has none after a typed
    // first entry.
    m_status = usageFail(QStringLiteral("the new password is needed: set %1, give it on standard input with "
                                        "--stdin, or run on a terminal")
                             .arg(QString::fromLatin1(kNewAdminPasswordVariable)));
    return std::nullopt;
}

// Each early return leaves the settings untouched; storeAdminPassword is reached only after every
// check has passed.
int PasswordRun::run(const CommandLine &line)
{
    if (!line.positional.isEmpty())
        return usageFail(QStringLiteral("passwords are never taken from the command line, where other users "
                                        "can read them; use %1 and %2, --stdin or the terminal")
                             .arg(QString::fromLatin1(kAdminPasswordVariable),
                                  QString::fromLatin1(kNewAdminPasswordVariable)));
    // A store that cannot keep anything (an unreadable settings file) is said before anything is asked.
    if (!m_io.store.changesSaved())
        return fail(
            kExitFailure,
            QStringLiteral("cannot save the password: %1 could not be read, or not copied aside before "
                           "it is rewritten, so it is left as it is (see above); make it a readable regular "
                           "file in a folder that can be written (or remove it), then run this again")
                .arg(fileName()));
    // The state read here decides both whether the current password is asked for and which prompt
    // the new one gets.
    const AdminPassword current = readAdminPassword(m_io.store);
    if (!checkCurrent(current))
        return m_status;
    const std::optional<QString> chosen = newPassword(line, current.state == AdminPassword::State::Lost);
    if (!chosen)
        return m_status;
    // Validation runs after the source is chosen, so the same rules apply to the variable,
    // standard input and the terminal alike; only None falls through to the save.
    switch (checkNewAdminPassword(*chosen)) {
    case NewPasswordProblem::None:
        break;
    case NewPasswordProblem::Empty:
        return usageFail(QStringLiteral("the new password is empty; nothing was saved"));
    case NewPasswordProblem::TooLong:
        return usageFail(QStringLiteral("the new password is longer than %1 characters; nothing was saved")
                             .arg(kAdminPasswordMaxLength));
    case NewPasswordProblem::ControlCharacters:
        return usageFail(QStringLiteral("the new password holds control characters; nothing was saved"));
    }
    storeAdminPassword(m_io.store, *chosen);
    // Asked again after writing, because the write itself can fail; success is reported only when
    // the store says its changes were saved.
    if (!m_io.store.changesSaved())
        return fail(kExitFailure,
                    QStringLiteral("could not save the password to %1; check that the file and its "
                                   "folder can be written, then run this again")
                        .arg(fileName()));
    m_io.out(QStringLiteral("the administrator password was saved to %1\n").arg(fileName()).toUtf8());
    return kExitSuccess;
}

} // namespace

// The one-line description of the command.
QString passwordSummary()
{
    return QStringLiteral("set the administrator password for set and restore (asked without echo)");
}

// Only the stdin flag is declared, which is the one newPassword reads; a parse failure is reported
// as a usage error for this command.
int runPasswordCommand(const QStringList &arguments, PasswordCommandIo &io)
{
    const Parsed<CommandLine> line = parseCommandLine(arguments, {}, {QStringLiteral("stdin")});
    if (!line.ok()) {
        io.err(usageError(kPassword, line.error()).err);
        return kExitUsage;
    }
    // Help is answered before PasswordRun exists, so --help never reads the store or asks for
    // anything.
    if (line.value().help) {
        io.out(usage().toUtf8() + '\n');
        return kExitSuccess;
    }
    return PasswordRun(io).run(line.value());
}
