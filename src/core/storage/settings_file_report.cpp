/*
 * Builds the English stderr notice about a settings file that was damaged or unreadable.
 * settingsFileNotice picks a paragraph by the report's kind, adds the lost keys through
 * lostSettingsText and, when the password was lost, says how to set it again, worded by whether
 * the settings live in memory only. Text taken from the file (path, copy, keys) passes through
 * printableText first.
 */
#include "settings_file_report.h"

#include "core/log/printable_text.h"

#include <QStringList>

namespace {

// Singular only for exactly one line; lostSettingsText adds this text only when the count is above
// zero, so a count of zero is never shown.
QString unnamedLinesInEnglish(int count)
{
    return count == 1 ? QStringLiteral("1 damaged line that names no setting")
                      : QStringLiteral("%1 damaged lines that name no setting").arg(count);
}

// The MB figure is kSettingsFileLimit in whole mebibytes, truncated by integer division; any other
// problem, None included, falls to the generic message with its detail.
QString unreadableReason(const SettingsFileReport &report, const QString &path)
{
    switch (report.readProblem) {
    case BoundedFileRead::Problem::NotRegular:
        return QStringLiteral("the settings file %1 is %2, not a regular file").arg(path, report.detail);
    case BoundedFileRead::Problem::TooLarge:
        return QStringLiteral("the settings file %1 is larger than %2 MB, more than settings ever take")
            .arg(path, QString::number(kSettingsFileLimit / (1024 * 1024)));
    default:
        return QStringLiteral("cannot read the settings file %1: %2").arg(path, report.detail);
    }
}

} // namespace

// The keys come first in report order, then the unnamed-line text only when such lines exist; the
// result is empty when there are neither, so the caller can drop the "Lost" sentence.
QString lostSettingsText(const SettingsFileReport &report, const QString &unnamedLinesText)
{
    QStringList lost;
    for (const QString &key : report.lostKeys)
        lost << printableText(key);
    if (report.unnamedLostLines > 0)
        lost << unnamedLinesText;
    return lost.join(QStringLiteral(", "));
}

QString settingsFileNotice(const SettingsFileReport &report)
{
    const QString path = printableText(report.path);
    QString notice;
    switch (report.kind) {
    case SettingsFileReport::Kind::Sound:
        return QString();
    case SettingsFileReport::Kind::Unreadable:
        notice = QStringLiteral("Ohmtrail: %1; starting with no saved settings, which last for this run "
                                "only, and the file is left as it is. Put a readable regular file there (or "
                                "remove it) to keep settings again.")
                     .arg(unreadableReason(report, path));
        break;
    case SettingsFileReport::Kind::Damaged:
        // With no copy the file was not rewritten, so the wording says changes last only for this
        // run, as inMemoryOnly reports.
        if (report.copy.isEmpty())
            notice =
                QStringLiteral("Ohmtrail: the settings file %1 is damaged and could not be copied aside; it "
                               "is left untouched, the settings on its readable lines (%2) are used, and "
                               "changes last only for this run.")
                    .arg(path, QString::number(report.keptCount));
        else
            notice =
                QStringLiteral("Ohmtrail: the settings file %1 was damaged; it was copied to %2, and the "
                               "settings on its readable lines (%3) were kept.")
                    .arg(path, printableText(report.copy), QString::number(report.keptCount));
        if (const QString lost = lostSettingsText(report, unnamedLinesInEnglish(report.unnamedLostLines));
            !lost.isEmpty())
            notice += QStringLiteral(" Lost: %1.").arg(lost);
        break;
    }
    // Reached for Unreadable and Damaged, since Sound has already returned; the ending differs
    // because with an in-memory store the command line cannot save a password until the file can
    // be read and written.
    if (report.passwordLost) {
        notice +=
            QStringLiteral(" The administrator password could not be read from it: parameter writes and "
                           "restores stay locked until it is set again");
        notice +=
            report.inMemoryOnly()
                ? QStringLiteral("; `ohmtrail-cli password` can save one once the settings file can be "
                                 "read and written, and the window (Settings, Set Password) sets one for "
                                 "this run.")
                : QStringLiteral(" with `ohmtrail-cli password` or in the window (Settings, Set "
                                 "Password).");
    }
    return notice;
}
