#pragma once

#include <QDateTime>
#include <QString>

// Where the window offers to save and load the user's files (parameter backups, history exports), and
// what it names them. One scheme for every kind of file, so that a board's files sort together:
// ohmtrail-<board>-<what>-<yyyyMMdd-HHmmss>.<extension>, the board as its identifier's letters and
// digits in lower case ("c0ffee000001"), "bms" when no board is known.
QString userFileName(const QString &boardId, const QString &what, const QDateTime &time,
                     const QString &extension);

// `folder` made if missing (a fresh account has no Documents folder yet); the home folder when it cannot
// be made or none is given.
QString preparedFolder(const QString &folder);

// The user's Documents folder, made if missing.
QString documentsFolder();
