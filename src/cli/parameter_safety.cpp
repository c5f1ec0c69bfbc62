/*
 * Provides the pieces a live parameter command combines around a write: one status read for the
 * board's serial numbers, a backup document built from the block, aligned change tables, the
 * --recheck option, the administrator password gate and the verified write. writeVerified checks
 * the link, lets the ParameterWriter write, read back and compare, and maps each outcome to a
 * message and an exit status. With a recheck it waits on the app clock and reads once more. Every
 * wait uses the AppState clock, so a simulated run on the virtual clock skips through them.
 */
#include "parameter_safety.h"

#include "cli/admin_password.h"
#include "cli/integer_argument.h"
#include "cli/link_opening.h"
#include "cli/live_context.h"
#include "cli/parameter_reading.h"
#include "cli/signal_wait.h"
#include "core/async/async.h"
#include "core/l10n/strings.h"
#include "core/modbus/modbus_cmd.h"
#include "core/models/bms_parameters.h"
#include "core/models/parameter_changes.h"
#include "core/output/text_columns.h"
#include "providers/app_state.h"
#include "providers/parameter_writer.h"

#include <QCoreApplication>
#include <QStringList>

using namespace std::chrono_literals;

namespace {

// How long readStatusRecord waits for the status answer, measured on the app clock.
constexpr auto kStatusAnswerTimeout = 3s;
// The upper bound of --recheck: one hour.
constexpr int kMaxRecheckSeconds = 3600;

QString valueText(int index, std::uint16_t raw)
{
    return BmsParameters::definition(index).format(raw);
}

// Each change becomes "[index] name: sentLabel from, heldLabel to". The lines are joined with a
// line break and two spaces of indent, so they sit under the message's first line.
QString notTakenLines(const QList<ParameterChange> &changes, const QString &sentLabel,
                      const QString &heldLabel)
{
    QStringList lines;
    for (const ParameterChange &change : changes)
        lines << QStringLiteral("[%1] %2: %3 %4, %5 %6")
                     .arg(change.index)
                     .arg(BmsParameters::definition(change.index).name(), sentLabel,
                          parameterValueWithUnit(change.index, change.from), heldLabel,
                          parameterValueWithUnit(change.index, change.to));
    return lines.join(QStringLiteral("\n  "));
}

} // namespace

QFuture<std::optional<BmsOverview>> readStatusRecord(LiveContext &context)
{
    AppState &state = context.state;
    BmsNotifier &live = state.bmsProvider(); // listening before anything is sent
    // Any stateChanged of the BMS notifier counts as the answer; the wait ends false after 3 s on
    // the app clock.
    const QFuture<bool> answered =
        waitForSignal(&live, &BmsNotifier::stateChanged, state.clock(), kStatusAnswerTimeout);
    // A send error (non-empty text) skips the wait entirely. Either a send error or a timeout
    // yields nullopt rather than a failure.
    if (!(co_await sendOverLink(context, buildReadBmsCmd())).isEmpty() || !co_await answered)
        co_return std::nullopt;
    co_return live.state().overview;
}

ParameterBackup backupOf(LiveContext &context, const QList<std::uint16_t> &registers,
                         const std::optional<BmsOverview> &overview)
{
    BleNotifier &link = context.state.bleNotifierProvider();
    ParameterBackup backup;
    // The time comes from the app clock, so a simulated run stamps simulated time.
    backup.time = context.state.clock().now();
    backup.programVersion = QCoreApplication::applicationVersion();
    backup.deviceId = link.deviceId();
    backup.deviceName = link.deviceName();
    // Without a status answer, the serial fields keep their defaults.
    if (overview) {
        backup.bmsSerial = overview->bmsSn();
        backup.packSerial = overview->packSn();
    }
    backup.registers = registers;
    return backup;
}

ParameterBackupRead readBackupFile(const QString &path)
{
    return readParameterBackupFile(path, S::en());
}

QString changeLines(const QList<ParameterChange> &changes, const QString &fromLabel, const QString &toLabel)
{
    // Each column starts as wide as its header label and grows to its widest cell. For example, a
    // from label "file" (width 4) with values "3.65" and "100" keeps width 4, and "100" is padded
    // to " 100".
    int nameWidth = displayWidth(QStringLiteral("name"));
    int fromWidth = displayWidth(fromLabel);
    int toWidth = displayWidth(toLabel);
    for (const ParameterChange &change : changes) {
        nameWidth = std::max(nameWidth, displayWidth(BmsParameters::definition(change.index).name()));
        fromWidth = std::max(fromWidth, displayWidth(valueText(change.index, change.from)));
        toWidth = std::max(toWidth, displayWidth(valueText(change.index, change.to)));
    }
    const auto rightAligned = [](const QString &text, int width) {
        return QString(width - displayWidth(text), u' ') + text;
    };
    QStringList lines;
    // The index column is five wide, matching the header word "index".
    lines << QStringLiteral("%1  %2  %3  %4  unit")
                 .arg(QStringLiteral("index"), padToWidth(QStringLiteral("name"), nameWidth),
                      rightAligned(fromLabel, fromWidth), rightAligned(toLabel, toWidth));
    for (const ParameterChange &change : changes) {
        const ParamDef def = BmsParameters::definition(change.index);
        QString line = QStringLiteral("%1  %2  %3  %4  %5")
                           .arg(change.index, 5)
                           .arg(padToWidth(def.name(), nameWidth),
                                rightAligned(valueText(change.index, change.from), fromWidth),
                                rightAligned(valueText(change.index, change.to), toWidth), def.unit());
        // With an empty unit the line would end in the two separator spaces, so they are trimmed.
        while (line.endsWith(u' ')) // no unit
            line.chop(1);
        lines << line;
    }
    return lines.join(u'\n') + u'\n';
}

// A missing --recheck is a success with nullopt; a given value must be an integer from 1 to 3600.
Parsed<std::optional<int>> parseRecheck(const CommandLine &line)
{
    const std::optional<QString> text = line.option(QStringLiteral("recheck"));
    if (!text)
        return std::optional<int>();
    const Parsed<qint64> seconds =
        parseIntegerInRange(*text, 1, kMaxRecheckSeconds, QStringLiteral("--recheck"));
    if (!seconds.ok())
        return ParseError{seconds.error()};
    return std::optional<int>(int(seconds.value()));
}

// Maps each password check result to an exit status. A wrong password returns kExitUsage even
// though its message goes through liveFailure. An interruption returns kExitInterrupted with no
// message.
std::optional<int> requireAdminPassword(LiveContext &context, const QString &command)
{
    switch (checkAdminPassword(context)) {
    case PasswordCheck::Accepted:
        return std::nullopt;
    case PasswordCheck::Wrong:
        // Bad input, like a bad file: nothing was tried on the board.
        liveFailure(context, command,
                    QStringLiteral("Wrong password; nothing was written. Give the administrator password of "
                                   "the app's settings (in %1 or on the terminal)")
                        .arg(QString::fromLatin1(kAdminPasswordVariable)));
        return kExitUsage;
    case PasswordCheck::NoSource:
        return liveFailure(context, command,
                           QStringLiteral("the administrator password is needed: set %1 or run on a terminal")
                               .arg(QString::fromLatin1(kAdminPasswordVariable)));
    case PasswordCheck::Interrupted:
        return kExitInterrupted;
    case PasswordCheck::Lost:
        return liveFailure(context, command, lostAdminPasswordMessage(context.store));
    }
    // This is reached only for a value outside the listed cases.
    return kExitFailure;
}

QFuture<int> writeVerified(LiveContext &context, QString command, QList<std::uint16_t> values,
                           std::optional<int> recheckSeconds)
{
    // A link problem ends the command before the writer is asked to do anything.
    if (const QString down = linkProblem(context); !down.isEmpty())
        co_return liveFailure(context, command, down);
    ParameterWriter &writer = context.state.parameterWriter();
    // The writer does the write, the read-back and the comparison; only its outcome is handled
    // here.
    const ParameterWriteResult result = co_await writer.write(values);
    using Outcome = ParameterWriteResult::Outcome;
    switch (result.outcome) {
    case Outcome::Verified:
        break;
    case Outcome::NotConnected:
        co_return liveFailure(context, command, QStringLiteral("Device not connected"));
    case Outcome::SendFailed:
        co_return liveFailure(context, command, QStringLiteral("the write failed: %1").arg(result.error));
    case Outcome::ReadBackFailed:
        // A board that took a new address answers only there, and this program talks to 0xFE alone.
        if (values.value(kModbusAddressParameter, kBmsSlaveAddress) != kBmsSlaveAddress)
            co_return liveFailure(
                context, command,
                QStringLiteral("written, but the board no longer answers at MODBUS address %1: it now has "
                               "address %2, which Ohmtrail cannot reach. Set the address back to %1 with a "
                               "Modbus tool that can reach address %2 (or the board maker's tool)")
                    .arg(kBmsSlaveAddress)
                    .arg(values.value(kModbusAddressParameter)));
        co_return liveFailure(
            context, command,
            QStringLiteral("written, but the read-back failed: %1").arg(readErrorInEnglish(result.error)));
    case Outcome::Refused:
        // The exception code prints as two hex digits, so code 2 reads "0x02".
        liveFailure(context, command,
                    QStringLiteral("the board refused the write (Modbus exception 0x%1)")
                        .arg(result.exceptionCode, 2, 16, QLatin1Char('0')));
        co_return kExitNotTaken;
    case Outcome::NotTaken:
        liveFailure(context, command,
                    QStringLiteral("the board did not take what was written:\n  %1")
                        .arg(notTakenLines(result.notTaken, QStringLiteral("sent"), QStringLiteral("held"))));
        co_return kExitNotTaken;
    }
    // With a recheck, "verified" is claimed only once the board still holds the values after it.
    if (!recheckSeconds) {
        context.print(QStringLiteral("written and verified\n"));
        co_return kExitSuccess;
    }

    // This waits on the app clock, so a virtual clock skips ahead instead of sleeping.
    co_await context.state.clock().delay(std::chrono::seconds(*recheckSeconds));
    // Compares a second read against the values that were written.
    const ParameterRecheck recheck = co_await writer.recheck(values);
    if (!recheck.readOk)
        co_return liveFailure(
            context, command,
            QStringLiteral("the recheck read failed: %1").arg(readErrorInEnglish(recheck.error)));
    // Any parameter that moved since the verified read-back makes the result "not taken".
    if (!recheck.changedBack.isEmpty()) {
        liveFailure(
            context, command,
            QStringLiteral("written and read back, but after %1 s the board changed back:\n  %2")
                .arg(*recheckSeconds)
                .arg(notTakenLines(recheck.changedBack, QStringLiteral("written"), QStringLiteral("now"))));
        co_return kExitNotTaken;
    }
    context.print(QStringLiteral("written and verified\nstill held after %1 s\n").arg(*recheckSeconds));
    co_return kExitSuccess;
}
