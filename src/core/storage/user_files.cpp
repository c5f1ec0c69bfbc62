#include "user_files.h"

#include <QDir>
#include <QStandardPaths>

// Keeps only the identifier's ASCII letters and digits, lower-cased, so "C0:FF:EE" becomes
// "c0ffee"; an identifier with none becomes "bms".
QString userFileName(const QString &boardId, const QString &what, const QDateTime &time,
                     const QString &extension)
{
    QString board;
    for (const QChar c : boardId) {
        if (c.isLetterOrNumber() && c.unicode() < 0x80)
            board.append(c.toLower());
    }
    if (board.isEmpty())
        board = QStringLiteral("bms");
    return QStringLiteral("ohmtrail-%1-%2-%3.%4")
        .arg(board, what, time.toString(QStringLiteral("yyyyMMdd-HHmmss")), extension);
}

// mkpath also succeeds for a folder that already exists, so only an empty path or a failed
// creation falls back to home.
QString preparedFolder(const QString &folder)
{
    if (!folder.isEmpty() && QDir().mkpath(folder))
        return QDir::cleanPath(folder);
    return QDir::homePath();
}

QString documentsFolder()
{
    return preparedFolder(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation));
}
