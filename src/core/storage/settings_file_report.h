#pragma once

#include "bounded_file.h"

#include <QString>
#include <QStringList>

// What opening the settings file found wrong with it, for the notices of both programs.
struct SettingsFileReport
{
    enum class Kind {
        Sound,      // read as it is (or not there yet)
        Damaged,    // lines QSettings could not have written: the readable ones were salvaged
        Unreadable, // not read at all (not a regular file, too large, no permission)
    };

    Kind kind = Kind::Sound;
    QString path;
    // Unreadable: how the read failed; `detail` as BoundedFileRead gives it.
    BoundedFileRead::Problem readProblem = BoundedFileRead::Problem::None;
    QString detail;
    // Damaged: where the file was copied before it was rewritten; empty when no copy could be made, and
    // then the file is left as it is.
    QString copy;
    int keptCount = 0;
    QStringList lostKeys;
    int unnamedLostLines = 0;
    // The file may have held an administrator password that could not be read.
    bool passwordLost = false;

    // The settings live in memory for this run and the file is never written.
    bool inMemoryOnly() const
    {
        return kind == Kind::Unreadable || (kind == Kind::Damaged && copy.isEmpty());
    }
};

// The English notice for stderr, one paragraph naming the file, what became of it, the settings that
// were lost and, when the password was among them, how to set it again. Empty for a sound file. Text
// from the file is escaped.
QString settingsFileNotice(const SettingsFileReport &report);

// What was lost, for the notices: the keys (escaped) and a count of the damaged lines that named none.
QString lostSettingsText(const SettingsFileReport &report, const QString &unnamedLinesText);
