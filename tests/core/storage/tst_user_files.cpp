/*
 * Checks two helpers from user_files.h. userFileName builds a saved file's name from a board
 * identifier, a kind, a time and an extension. preparedFolder creates a folder when needed and
 * falls back to the home folder when it cannot. The name test is table-driven: each row of
 * namesFollowOneScheme_data runs through namesFollowOneScheme with one fixed time.
 */
#include "core/storage/user_files.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

class TstUserFiles : public QObject
{
    Q_OBJECT

private slots:
    void namesFollowOneScheme_data()
    {
        QTest::addColumn<QString>("board");
        QTest::addColumn<QString>("what");
        QTest::addColumn<QString>("extension");
        QTest::addColumn<QString>("name");
        // This upper-case identifier and the lower-case one in the next row expect the same name,
        // so the identifier is lower-cased and its colons are dropped.
        QTest::newRow("parameters") << "C0:FF:EE:00:00:01"
                                    << "parameters"
                                    << "json"
                                    << "ohmtrail-c0ffee000001-parameters-20260101-083005.json";
        QTest::newRow("history") << "c0:ff:ee:00:00:01"
                                 << "history"
                                 << "csv"
                                 << "ohmtrail-c0ffee000001-history-20260101-083005.csv";
        // Outside text never reaches the file system as a path: no separators, no dots, no spaces.
        QTest::newRow("odd identifier") << "../a b/Ü:1"
                                        << "history"
                                        << "csv"
                                        << "ohmtrail-ab1-history-20260101-083005.csv";
        // An empty identifier expects the word bms in its place.
        QTest::newRow("no board") << ""
                                  << "parameters"
                                  << "json"
                                  << "ohmtrail-bms-parameters-20260101-083005.json";
    }

    void namesFollowOneScheme()
    {
        QFETCH(QString, board);
        QFETCH(QString, what);
        QFETCH(QString, extension);
        QFETCH(QString, name);
        // Every row expects this time as year, month and day, then hour, minute and second, joined
        // by a hyphen.
        const QDateTime time(QDate(2026, 1, 1), QTime(8, 30, 5));
        QCOMPARE(userFileName(board, what, time, extension), name);
    }

    // A fresh account has no Documents folder: the prompts start in one made for them.
    void aMissingFolderIsMade()
    {
        // The temporary folder and everything made inside it are deleted when home goes out of
        // scope.
        QTemporaryDir home;
        const QString documents = home.filePath(QStringLiteral("new/Documents"));
        QCOMPARE(preparedFolder(documents), documents);
        QVERIFY(QFileInfo(documents).isDir());
        QCOMPARE(preparedFolder(documents), documents); // and an existing one is kept as it is

        // Blocker is a regular file, so a path below it can never become a folder and
        // preparedFolder has to fall back to the home folder.
        QFile blocker(home.filePath(QStringLiteral("file")));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        QCOMPARE(preparedFolder(blocker.fileName() + QStringLiteral("/Documents")), QDir::homePath());
        QCOMPARE(preparedFolder(QString()), QDir::homePath());
    }
};

// Runs the test class without a GUI application object.
QTEST_GUILESS_MAIN(TstUserFiles)
#include "tst_user_files.moc"
