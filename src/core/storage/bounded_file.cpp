/*
 * Reads a whole file only when it is a regular file within a size limit, and words an English
 * message for each refusal. readBoundedFile opens the file without blocking and judges its kind
 * and size on the open descriptor. It then reads one byte past the limit to catch a file that
 * grew. kindOf supplies the text kept in detail for NotRegular, which describeBoundedFileProblem
 * puts into its sentence.
 */
#include "bounded_file.h"

#include <QFile>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString kindOf(mode_t mode)
{
    if (S_ISFIFO(mode))
        return QStringLiteral("a FIFO");
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return QStringLiteral("a device");
    if (S_ISDIR(mode))
        return QStringLiteral("a directory");
    if (S_ISSOCK(mode))
        return QStringLiteral("a socket");
    // describeBoundedFileProblem matches this fallback text and shows it as "something".
    return QStringLiteral("not a regular file");
}

QString systemReason(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

QString sizeText(qint64 bytes)
{
    // Only whole megabytes or kilobytes are shortened: 1048576 gives "1 MB", 4096 gives "4 KB",
    // and 1500 stays "1500 bytes".
    if (bytes >= 1024 * 1024 && bytes % (1024 * 1024) == 0)
        return QStringLiteral("%1 MB").arg(bytes / (1024 * 1024));
    if (bytes >= 1024 && bytes % 1024 == 0)
        return QStringLiteral("%1 KB").arg(bytes / 1024);
    return QStringLiteral("%1 bytes").arg(bytes);
}

} // namespace

bool isNonRegularFile(const QString &path, QString *what)
{
    struct stat info = {};
    // stat follows links. A failed stat, as for a missing path, counts as not refused.
    if (::stat(QFile::encodeName(path).constData(), &info) != 0 || S_ISREG(info.st_mode))
        return false;
    if (what)
        *what = kindOf(info.st_mode);
    return true;
}

BoundedFileRead readBoundedFile(const QString &path, qint64 limit)
{
    BoundedFileRead read;
    // O_NONBLOCK: opening a FIFO with no writer would otherwise wait for one. The kind is judged on the
    // descriptor, so a path swapped between a check and the open cannot slip through.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        // errno is copied at once, before later calls can change it.
        const int error = errno;
        read.problem =
            error == ENOENT ? BoundedFileRead::Problem::Missing : BoundedFileRead::Problem::Unreadable;
        read.detail = systemReason(error);
        return read;
    }
    struct stat info = {};
    if (::fstat(fd, &info) != 0) {
        read.problem = BoundedFileRead::Problem::Unreadable;
        read.detail = systemReason(errno);
        ::close(fd);
        return read;
    }
    if (!S_ISREG(info.st_mode)) {
        read.problem = BoundedFileRead::Problem::NotRegular;
        read.detail = kindOf(info.st_mode);
        ::close(fd);
        return read;
    }
    // The size from fstat refuses an oversized file before any buffer is allocated.
    if (info.st_size > limit) {
        read.problem = BoundedFileRead::Problem::TooLarge;
        ::close(fd);
        return read;
    }
    // One byte more than the limit tells a file that grew meanwhile.
    QByteArray bytes(qsizetype(limit + 1), Qt::Uninitialized);
    qint64 total = 0;
    // The buffer holds limit + 1 bytes whatever the file's size. With a 4096 limit, a file grown
    // to 5000 bytes yields 4097 bytes read and TooLarge, while a 100-byte file stops at end of
    // file (got == 0).
    while (total < limit + 1) {
        const ssize_t got = ::read(fd, bytes.data() + total, std::size_t(limit + 1 - total));
        // A read interrupted by a signal is retried.
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            read.problem = BoundedFileRead::Problem::Unreadable;
            read.detail = systemReason(errno);
            ::close(fd);
            return read;
        }
        if (got == 0)
            break;
        total += got;
    }
    ::close(fd);
    if (total > limit) {
        read.problem = BoundedFileRead::Problem::TooLarge;
        return read;
    }
    bytes.truncate(qsizetype(total));
    read.bytes = bytes;
    return read;
}

QString describeBoundedFileProblem(const BoundedFileRead &read, const QString &what, const QString &path,
                                   qint64 limit)
{
    switch (read.problem) {
    case BoundedFileRead::Problem::None:
        return QString();
    case BoundedFileRead::Problem::Missing:
        return QStringLiteral("%1 %2 does not exist").arg(what, path);
    case BoundedFileRead::Problem::NotRegular:
        return QStringLiteral("%1 %2 is %3, not a regular file; give the path of a regular file")
            .arg(what, path,
                 read.detail == QLatin1String("not a regular file") ? QStringLiteral("something")
                                                                    : read.detail);
    case BoundedFileRead::Problem::TooLarge:
        return QStringLiteral("%1 %2 is larger than %3, more than such a file ever holds; check the path")
            .arg(what, path, sizeText(limit));
    case BoundedFileRead::Problem::Unreadable:
        return QStringLiteral("cannot read %1 %2: %3").arg(what, path, read.detail);
    }
    // Reached only for a problem value outside the listed cases.
    return QString();
}
