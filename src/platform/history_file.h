#pragma once

#include "core/history/history_store.h"
#include "core/history/history_types.h"

#include <QByteArrayView>
#include <QString>
#include <memory>

// The path that stands for a history kept in memory only (the simulated runs' default).
inline constexpr char kInMemoryHistory[] = ":memory:";

// history.sqlite in the window's application data folder, whichever program asks.
QString defaultHistoryFilePath();

// The store on `path` (or in memory), creating the file and its folder as needed. A file that cannot be
// opened gives a store that is off and says why.
std::unique_ptr<HistoryStore> openHistoryStore(const QString &path);

// What the history keeps of the register data of one status answer.
HistorySample decodeHistorySample(qint64 timeMs, QByteArrayView data);
