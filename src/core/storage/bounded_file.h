#pragma once

#include <QByteArray>
#include <QString>

// Size limits of the files the programs read, each fit for its kind.
inline constexpr qint64 kParameterBackupFileLimit = 1024 * 1024;
inline constexpr qint64 kConfigurationFileLimit = 1024 * 1024;
inline constexpr qint64 kPasswordFileLimit = 4 * 1024;
inline constexpr qint64 kSettingsFileLimit = 4 * 1024 * 1024;
// A CA bundle, a client certificate or its key: the system's whole CA bundle is about 200 KB.
inline constexpr qint64 kTlsFileLimit = 1024 * 1024;

// One file read whole, but only a regular file (links followed) and at most `limit` bytes: a FIFO, a
// device or a directory is refused before any byte is read (the open never blocks), and a file that
// holds more than the limit, or grows past it while it is read, is refused too.
struct BoundedFileRead
{
    enum class Problem { None, Missing, NotRegular, TooLarge, Unreadable };

    Problem problem = Problem::None;
    QByteArray bytes;
    // For NotRegular: what the path is ("a FIFO", "a device", "a directory", "not a regular file");
    // for Unreadable: the system's reason.
    QString detail;

    bool ok() const { return problem == Problem::None; }
    // Refused for what the path is or how much it holds: bad input, where a missing or unreadable file
    // is a failure of the run.
    bool refused() const { return problem == Problem::NotRegular || problem == Problem::TooLarge; }
};

BoundedFileRead readBoundedFile(const QString &path, qint64 limit);

// Whether the path names something readBoundedFile would refuse for its kind (not its size): a FIFO, a
// device, a directory. A missing path is not refused here.
bool isNonRegularFile(const QString &path, QString *what = nullptr);

// An English sentence for a failed read, naming the file by `what` ("the backup file") and its path,
// e.g. "the backup file /dev/zero is a device, not a regular file". Empty when the read succeeded.
QString describeBoundedFileProblem(const BoundedFileRead &read, const QString &what, const QString &path,
                                   qint64 limit);
