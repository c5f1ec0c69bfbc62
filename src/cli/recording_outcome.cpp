/*
 * Turns a command's exit code and the history store's tally into the exit code to use and a
 * message whenever recording lost rows or events.
 */
#include "recording_outcome.h"

#include "cli/cli_command.h"
#include "core/l10n/strings.h"

RecordingOutcome recordingOutcome(int exitCode, const HistoryStore &store, const QString &file)
{
    const HistoryTally tally = store.tally();
    const qint64 lost = tally.lost + tally.pending; // the last commit could not write these
    if (store.isEnabled() && lost == 0 && tally.eventsLost == 0)
        return {exitCode, {}};
    const S &s = S::current();
    const QString why = store.isEnabled() ? s.historyLockedTooLong : store.problem();
    // Only a success becomes kExitRecordingIncomplete; any failing exit code is kept as it was.
    return {exitCode == kExitSuccess ? kExitRecordingIncomplete : exitCode,
            joinSentences(s.historyKeptAndLost.arg(tally.kept).arg(file).arg(lost), why)};
}
