/*
 * Helpers that choose history file paths and open SQLite-backed stores, plus a wrapper that
 * decodes one sample.
 */
#include "history_file.h"

#include "core/history/history_sample.h"
#include "sqlite_history_store.h"

#include <QDir>
#include <QStandardPaths>

QString absoluteHistoryPath(const QString &path)
{
    // Absolute paths pass through. A relative one, or one starting with ':', gets the working
    // folder prepended; for example, ":x.db" becomes the working folder plus "/:x.db".
    return QDir::isRelativePath(path) || path.startsWith(u':') ? QDir::currentPath() + u'/' + path : path;
}

QString defaultHistoryFilePath()
{
    // The window's AppDataLocation (organisation and application "Ohmtrail"), also from ohmtrail-cli,
    // whose own application name differs.
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
           QStringLiteral("/Ohmtrail/Ohmtrail/history.sqlite");
}

std::unique_ptr<HistoryStore> openHistoryStore(const QString &path)
{
    // The in-memory marker is passed to SqliteHistoryStore as an empty path.
    return std::make_unique<SqliteHistoryStore>(path == QLatin1String(kInMemoryHistory) ? QString() : path);
}

std::unique_ptr<HistoryStore> openHistoryStoreForReading(const QString &path)
{
    return SqliteHistoryStore::openForReading(path);
}

HistorySample decodeHistorySample(qint64 timeMs, QByteArrayView data)
{
    return historySampleFrom(timeMs, data);
}
