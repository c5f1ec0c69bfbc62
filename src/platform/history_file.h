#pragma once

#include "core/history/history_store.h"
#include "core/history/history_types.h"

#include <QByteArrayView>
#include <QString>
#include <memory>

// The path that stands for a history kept in memory only (the simulated runs' default): empty, which no
// option takes as a file name, so that a file named ":memory:" is a file like any other.
inline constexpr char kInMemoryHistory[] = "";

// `path` made absolute against the working folder, as the file system takes it: never one of Qt's
// resources (QFileInfo reads a name starting with ':' as one) nor, for SQLite, a URI or ":memory:".
QString absoluteHistoryPath(const QString &path);

// history.sqlite in the window's application data folder, whichever program asks.
QString defaultHistoryFilePath();

// The store on `path` (or in memory), creating the file and its folder as needed. A file that cannot be
// opened gives a store that is off and says why. `path` is always a file name, never an SQLite URI.
std::unique_ptr<HistoryStore> openHistoryStore(const QString &path);
// The file at `path` for reading only (see SqliteHistoryStore::openForReading()).
std::unique_ptr<HistoryStore> openHistoryStoreForReading(const QString &path);

// What the history keeps of the register data of one status answer.
HistorySample decodeHistorySample(qint64 timeMs, QByteArrayView data);
