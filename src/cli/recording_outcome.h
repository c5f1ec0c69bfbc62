#pragma once

#include "core/history/history_store.h"

#include <QString>

// status --watch --record and bridge --record: the history stopped or lost readings during the run.
inline constexpr int kExitRecordingIncomplete = 3;

struct RecordingOutcome
{
    int exitCode = 0;
    // Empty when every reading was kept; else how many were kept and lost, and what to do.
    QString message;
};

// How a recording run that would end with `exitCode` ends, once the store has made its last commit. A run
// that otherwise succeeded ends with kExitRecordingIncomplete when the store turned off or lost a reading
// or event; a failed or interrupted run keeps its status. `file` is the history file as the user named it.
RecordingOutcome recordingOutcome(int exitCode, const HistoryStore &store, const QString &file);
