/*
 * Tests readBoundedFile, which returns a file's bytes only for a regular file within a byte limit
 * and otherwise reports a Problem. It also tests isNonRegularFile, which names the kind of a
 * special file, and describeBoundedFileProblem, which turns a result into a message naming the
 * path. Each test makes its files in its own QTemporaryDir, apart from /dev/zero, which is used
 * directly or through a link.
 */
#include "core/storage/bounded_file.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <sys/stat.h>

using Problem = BoundedFileRead::Problem;

class TestBoundedFile : public QObject
{
    Q_OBJECT

private slots:
    void regularFiles_data()
    {
        // Sizes straddle the limit of 100 used below: 100 bytes is still accepted, and 101 is
        // TooLarge.
        QTest::addColumn<int>("size");
        QTest::addColumn<bool>("ok");
        QTest::newRow("empty") << 0 << true;
        QTest::newRow("under the limit") << 99 << true;
        QTest::newRow("at the limit") << 100 << true;
        QTest::newRow("one byte over") << 101 << false;
    }

    void regularFiles()
    {
        QFETCH(int, size);
        QFETCH(bool, ok);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("f"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(size, 'x'));
        file.close();
        // An empty file is a success with no bytes, not a Missing problem.
        const BoundedFileRead read = readBoundedFile(path, 100);
        QCOMPARE(read.ok(), ok);
        QCOMPARE(read.problem, ok ? Problem::None : Problem::TooLarge);
        if (ok)
            QCOMPARE(read.bytes, QByteArray(size, 'x'));
        else
            QVERIFY(describeBoundedFileProblem(read, QStringLiteral("the backup file"), path, 100)
                        .contains(QStringLiteral("larger than 100 bytes")));
    }

    // Each of these once hung the program or grew it without bound.
    void nonRegularRefusedAtOnce_data()
    {
        // kind picks how the path is made; said is the wording that isNonRegularFile and the
        // message must both use.
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("said");
        QTest::newRow("device") << "device"
                                << "a device";
        QTest::newRow("fifo without a writer") << "fifo"
                                               << "a FIFO";
        QTest::newRow("directory") << "directory"
                                   << "a directory";
        // The link is followed, so a link to /dev/zero is described as the device it points to.
        QTest::newRow("link to a device") << "link"
                                          << "a device";
    }

    void nonRegularRefusedAtOnce()
    {
        QFETCH(QString, kind);
        QFETCH(QString, said);
        QTemporaryDir dir;
        QString path = dir.filePath(QStringLiteral("x"));
        if (kind == QLatin1String("device"))
            path = QStringLiteral("/dev/zero");
        else if (kind == QLatin1String("fifo"))
            QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        else if (kind == QLatin1String("directory"))
            path = dir.path();
        else
            QVERIFY(QFile::link(QStringLiteral("/dev/zero"), path));
        // The refusal does not depend on the limit: reading /dev/zero would never reach an end,
        // and a directory has no content to read.
        const BoundedFileRead read = readBoundedFile(path, kSettingsFileLimit);
        QCOMPARE(read.problem, Problem::NotRegular);
        QVERIFY(read.bytes.isEmpty());
        QString what;
        QVERIFY(isNonRegularFile(path, &what));
        QCOMPARE(what, said);
        // Even with a limit of 1, the message describes the kind of file and names the path.
        const QString message = describeBoundedFileProblem(read, QStringLiteral("the file"), path, 1);
        QVERIFY2(message.contains(path) && message.contains(said), qPrintable(message));
    }

    void missingAndLinked()
    {
        QTemporaryDir dir;
        const QString missing = dir.filePath(QStringLiteral("none"));
        // A missing path is a problem of its own, and isNonRegularFile is false for it.
        QCOMPARE(readBoundedFile(missing, 10).problem, Problem::Missing);
        QVERIFY(!isNonRegularFile(missing));

        const QString target = dir.filePath(QStringLiteral("target"));
        QFile file(target);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("abc");
        file.close();
        const QString link = dir.filePath(QStringLiteral("link"));
        QVERIFY(QFile::link(target, link));
        // A link to a regular file is read through, unlike the link to a device above.
        const BoundedFileRead read = readBoundedFile(link, 10);
        QVERIFY(read.ok());
        QCOMPARE(read.bytes, QByteArray("abc"));
    }
};

QTEST_GUILESS_MAIN(TestBoundedFile)
#include "tst_bounded_file.moc"
