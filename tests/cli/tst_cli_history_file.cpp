// ohmtrail-cli history on real history files: it only reads them, whoever may write them and whoever is
// writing them, refuses what is not Ohmtrail's history, and takes --history-file as a plain path.
#include "core/l10n/strings.h"
#include "history/history_fixture.h"
#include "platform/sqlite_history_store.h"

#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Runs the command-line tool as a child process against history databases prepared in one
// temporary directory. It checks that reading leaves a file's bytes and modification time as they
// were, that reads still work while another process holds uncommitted writes or when the reader
// may not write the file or its folder, that foreign files and newer schema versions are refused
// by both reading and recording, and that names SQLite treats specially are taken as plain
// relative paths. writeHistory and runStatements prepare files in-process, snapshot records the
// state before and after, and cli launches the tool with HOME and the XDG folders inside the
// temporary directory. Each data row builds its own file or folder name from its tag, so rows
// never share a database.
const QString kBoard = QStringLiteral("AA:BB:CC:DD:EE:01");
// Identifier of the simulated board that record() and the in-memory run use; files from
// writeHistory only ever contain kBoard.
const QString kSimulatedBoard = QStringLiteral("C0:FF:EE:00:00:01");

// Result of one CLI process; cli() returns these defaults (exit code -1, empty streams) on a
// timeout or crash, so such a run fails any later exit-code comparison.
struct Run
{
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

// What a reader must leave as it found: the bytes and the modification time.
struct Snapshot
{
    QByteArray bytes;
    qint64 mtimeNs = -1;
    bool operator==(const Snapshot &) const = default;
};

// Returns the default Snapshot, with empty bytes and mtime -1, when the file cannot be opened or
// stat fails; otherwise it holds the whole content and the nanosecond modification time.
Snapshot snapshot(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    struct stat info
    {
    };
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return {};
    // Seconds and nanoseconds are folded into one count, e.g. 2 s and 5 ns give 2000000005, so a
    // write during the callers' 20 ms sleep still shows as a different value.
    return {file.readAll(), qint64(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec};
}

// A history of one board with three readings and an event, closed (so no -wal or -shm is left).
void writeHistory(const QString &path)
{
    // QVERIFY2 returns only from this void helper, so on failure the calling test goes on and
    // fails at its own later checks.
    SqliteHistoryStore store(path);
    QVERIFY2(store.isEnabled(), qPrintable(store.problem()));
    // Three samples one second apart from a fixed millisecond timestamp; this is why
    // readsWhatItMayNotWrite expects "count":3 and a CSV of one header plus three lines.
    for (qint64 i = 0; i < 3; ++i)
        store.addSample(kBoard, QStringLiteral("Pack"),
                        historyFixtureSample(1'714'521'600'000 + i * 1000, i));
    store.addEvent({1'714'521'600'000, kBoard, HistoryEvent::Kind::LinkUp, {}});
    // Readers below expect exactly these three samples and one event, so the commit has to happen
    // before the helper returns.
    store.commit();
}

// Executes the statements in order on a dedicated connection named "setup", stopping at the first
// one that fails with its SQL error as the message.
void runStatements(const QString &path, const QStringList &statements)
{
    const QString name = QStringLiteral("setup");
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(path);
        QVERIFY(db.open());
        QSqlQuery q(db);
        for (const QString &statement : statements)
            QVERIFY2(q.exec(statement), qPrintable(q.lastError().text()));
    }
    QSqlDatabase::removeDatabase(name);
}

// A failed chmod is reported here but, being inside a helper, does not stop the calling test.
void chmodOrFail(const QString &path, mode_t mode)
{
    QCOMPARE(::chmod(QFile::encodeName(path).constData(), mode), 0);
}

} // namespace

class TestCliHistoryFile : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

    // All paths lie in the one temporary directory, which QTemporaryDir removes when the test
    // object is destroyed.
    QString file(const QString &name) const { return m_dir.filePath(name); }

    // ohmtrail-cli with `arguments`; as nobody when `asOtherUser` and this test runs as root (whom file
    // modes do not stop).
    Run cli(const QStringList &arguments, bool asOtherUser = false, const QString &folder = {}) const
    {
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // HOME and both XDG folders point inside the temporary directory, so settings and any
        // default history go there and simulatedRunKeepsItsHistoryInMemory can look for them.
        environment.insert(QStringLiteral("HOME"), m_dir.path());
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), m_dir.filePath(QStringLiteral("config")));
        environment.insert(QStringLiteral("XDG_DATA_HOME"), m_dir.filePath(QStringLiteral("data")));
        environment.insert(QStringLiteral("OHMTRAIL_SIM_CLOCK"), QStringLiteral("virtual"));
        process.setProcessEnvironment(environment);
        if (!folder.isEmpty())
            process.setWorkingDirectory(folder);
        // Only under root are users switched: setpriv starts the CLI with real and effective uid
        // and gid 65534 and no supplementary groups, so the modes the test chose apply; otherwise
        // the CLI runs as the current user.
        if (asOtherUser && ::geteuid() == 0)
            process.start(QStringLiteral("setpriv"),
                          QStringList{QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                                      QStringLiteral("--clear-groups"), QStringLiteral(OHMTRAIL_CLI_PATH)} +
                              arguments);
        else
            process.start(QStringLiteral(OHMTRAIL_CLI_PATH), arguments);
        // A run that takes over 60 s or does not exit normally yields the default Run with exit
        // code -1.
        if (!process.waitForFinished(60'000) || process.exitStatus() != QProcess::NormalExit)
            return {};
        return {process.exitCode(), process.readAllStandardOutput(), process.readAllStandardError()};
    }

    // --history-file goes before the subcommand and "--lang en" after the caller's arguments, so
    // every message can be matched as English text.
    Run history(const QString &path, const QStringList &arguments, bool asOtherUser = false) const
    {
        return cli(QStringList{QStringLiteral("--history-file"), path, QStringLiteral("history")} +
                       arguments + QStringList{QStringLiteral("--lang"), QStringLiteral("en")},
                   asOtherUser);
    }

    // Two readings of the simulated board recorded into `path`, in Chinese, the language the recording's
    // messages come in when no language was saved.
    Run record(const QString &path, const QString &folder = {}) const
    {
        // Uses --simulate with status --watch --record --count 2, so the simulated board supplies
        // two readings into path; a non-empty folder becomes the working directory, which is how
        // relative names in historyFileIsAPath resolve.
        return cli({QStringLiteral("--simulate"), QStringLiteral("--history-file"), path,
                    QStringLiteral("status"), QStringLiteral("--device"), kSimulatedBoard,
                    QStringLiteral("--watch"), QStringLiteral("--record"), QStringLiteral("--count"),
                    QStringLiteral("2"), QStringLiteral("--lang"), QStringLiteral("zh")},
                   false, folder);
    }

private slots:
    void initTestCase()
    {
        // Every test writes under m_dir, so an invalid temporary directory is caught once here.
        QVERIFY(m_dir.isValid());
        // So that another user can reach the files below.
        chmodOrFail(m_dir.path(), 0755);
    }

    void readingLeavesTheFileAsItWas_data()
    {
        // Each row is one way of reading history; because the file name comes from the tag, every
        // row starts from its own fresh database.
        QTest::addColumn<QStringList>("arguments");
        QTest::newRow("devices") << QStringList{"--devices"};
        QTest::newRow("raw") << QStringList{};
        QTest::newRow("minutes as CSV") << QStringList{"--tier", "minute", "--csv"};
        QTest::newRow("events") << QStringList{"--events", "--json"};
    }
    void readingLeavesTheFileAsItWas()
    {
        QFETCH(QStringList, arguments);
        // Tags keep their spaces, e.g. "minutes as CSV" gives the file "unchanged-minutes as
        // CSV.sqlite".
        const QString path = file(QStringLiteral("unchanged-%1.sqlite").arg(QTest::currentDataTag()));
        writeHistory(path);
        const Snapshot before = snapshot(path);
        QTest::qSleep(20); // so that a write would show in the modification time
        const Run run = history(path, arguments);
        QCOMPARE(run.exitCode, 0);
        // Non-empty output shows the file was actually read, so an unchanged snapshot is not just
        // the result of a failed open.
        QVERIFY(!run.out.isEmpty());
        // Bytes and nanosecond modification time are compared together, so even a write that left
        // the content equal would fail here.
        QVERIFY(snapshot(path) == before);
    }

    // Reads go on while a recorder writes, and for a user who may not write the file or its folder.
    void readsWhatItMayNotWrite_data()
    {
        QTest::addColumn<bool>("otherUser");
        QTest::addColumn<int>("fileMode");
        QTest::addColumn<int>("folderMode");
        QTest::addColumn<bool>("recorderWriting");
        // For uid 65534 a file of 0644 or 0444 is read-only and a folder of 0755 lets it create
        // nothing beside the database; 0777 lets it create files in the folder. otherUser has
        // effect only when the test runs as root.
        QTest::newRow("recorder writing") << false << 0644 << 0755 << true;
        QTest::newRow("read-only file") << true << 0444 << 0777 << false;
        QTest::newRow("read-only folder, no -wal or -shm") << true << 0644 << 0755 << false;
        QTest::newRow("read-only folder, recorder writing") << true << 0644 << 0755 << true;
        QTest::newRow("read-only file, recorder writing") << true << 0644 << 0777 << true;
    }
    void readsWhatItMayNotWrite()
    {
        QFETCH(bool, otherUser);
        QFETCH(int, fileMode);
        QFETCH(int, folderMode);
        QFETCH(bool, recorderWriting);
        // Spaces in the tag become dashes, e.g. "read-only file" gives the folder
        // "reader-read-only-file".
        const QString folder =
            file(QStringLiteral("reader-%1").arg(QTest::currentDataTag()).replace(u' ', u'-'));
        QVERIFY(QDir().mkpath(folder));
        const QString path = folder + QStringLiteral("/history.sqlite");
        writeHistory(path);

        QProcess recorder;
        if (recorderWriting) {
            // The test waits up to 30 s for the helper's "held" line and then requires a -wal
            // file, so both reads below run while the writer's WAL exists; the later check for
            // "hold" expects its rows to stay uncommitted.
            recorder.start(QStringLiteral(HISTORY_WRITER), {QStringLiteral("hold"), path});
            QVERIFY(recorder.waitForReadyRead(30'000));
            QCOMPARE(recorder.readLine().trimmed(), QByteArray("held"));
            QVERIFY(QFile::exists(path + QStringLiteral("-wal")));
        }
        // Modes are set only after the history is written and the writer has opened the file, so
        // neither of them is hindered by the restricted modes.
        chmodOrFail(path, mode_t(fileMode));
        chmodOrFail(folder, mode_t(folderMode));
        const Snapshot before = snapshot(path);

        const Run devices = history(path, {QStringLiteral("--devices"), QStringLiteral("--json")}, otherUser);
        const Run rows = history(path, {QStringLiteral("--csv")}, otherUser);
        chmodOrFail(folder, 0755);
        if (recorderWriting) {
            // Closing its standard input is the only signal sent to the writer before waiting up
            // to 30 s for it to exit with 0.
            recorder.closeWriteChannel();
            QVERIFY(recorder.waitForFinished(30'000));
            QCOMPARE(recorder.exitCode(), 0);
        }
        QVERIFY2(devices.exitCode == 0, devices.err.constData());
        QVERIFY(devices.out.contains(kBoard.toUtf8()));
        // Only the three committed samples from writeHistory may be counted, whatever the writer
        // holds uncommitted.
        QVERIFY(devices.out.contains("\"count\":3"));
        QVERIFY(!devices.out.contains("hold")); // not committed
        QCOMPARE(rows.exitCode, 0);
        // One header line plus one line per committed sample.
        QCOMPARE(rows.out.count('\n'), 1 + 3);
        // Only the bytes are compared here, not the modification time as in
        // readingLeavesTheFileAsItWas.
        QCOMPARE(snapshot(path).bytes, before.bytes);
    }

    // Another program's file, or no database at all: refused for reading and for recording, left as it was.
    void foreignFilesAreLeftAlone_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("language");
        // readStatus is the expected exit code of "history --devices"; an empty readMessage skips
        // the stderr and stdout checks, and an empty recordMessage skips recording entirely.
        QTest::addColumn<int>("readStatus");
        QTest::addColumn<QString>("readMessage");
        QTest::addColumn<QString>("recordMessage");
        // The recording runs in Chinese (see record()).
        const QString notOurs = QStringLiteral("is not an Ohmtrail history file");
        const QString notOursZh = QStringLiteral("不是 Ohmtrail 的历史文件");
        const QString newerZh = QStringLiteral("由更新版本的 Ohmtrail 写入");
        QTest::newRow("another program's database") << "other"
                                                    << "en" << 1 << notOurs << notOursZh;
        QTest::newRow("another program's database, in Chinese") << "other"
                                                                << "zh" << 1 << notOursZh << notOursZh;
        QTest::newRow("random bytes") << "random"
                                      << "en" << 1 << notOurs << notOursZh;
        QTest::newRow("empty file") << "empty"
                                    << "en" << 1 << notOurs << QString();
        // Only user_version is raised, so the tables still match: reading is expected to succeed
        // with exit 0 while recording is refused.
        QTest::newRow("newer version, tables as this one reads them") << "newer"
                                                                      << "en" << 0 << QString() << newerZh;
        // Renaming a column in raw on top of the raised version makes reading fail as well, with
        // exit 1.
        QTest::newRow("newer version, tables changed")
            << "newer-changed"
            << "en" << 1 << QStringLiteral("written by a newer version of Ohmtrail that this one cannot read")
            << newerZh;
    }

    void foreignFilesAreLeftAlone()
    {
        QFETCH(QString, kind);
        QFETCH(QString, language);
        QFETCH(int, readStatus);
        QFETCH(QString, readMessage);
        QFETCH(QString, recordMessage);
        // The name comes from kind and language rather than the tag, so the two "other" rows still
        // get separate files.
        const QString path = file(QStringLiteral("foreign-%1-%2.sqlite").arg(kind, language));
        if (kind == QLatin1String("other")) {
            runStatements(path, {QStringLiteral("CREATE TABLE notes(id INTEGER PRIMARY KEY, body TEXT)"),
                                 QStringLiteral("INSERT INTO notes(body) VALUES('keep me')")});
        } else if (kind.startsWith(QLatin1String("newer"))) {
            writeHistory(path);
            // The row names treat a user_version of 3 as written by a newer version; it replaces
            // whatever version the store set in the writeHistory file.
            QStringList statements{QStringLiteral("PRAGMA user_version = 3")};
            if (kind == QLatin1String("newer-changed"))
                statements << QStringLiteral("ALTER TABLE raw RENAME COLUMN cells TO cell_blob");
            runStatements(path, statements);
        } else {
            // "empty" leaves the file created with no bytes, while "random" fills it with 64 KiB.
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            if (kind == QLatin1String("random")) {
                QByteArray bytes(64 * 1024, Qt::Uninitialized);
                // Seed 21 makes the bytes the same on every run; the buffer is filled as 16384
                // 32-bit words, that is 64 * 1024 / 4.
                QRandomGenerator(21).fillRange(reinterpret_cast<quint32 *>(bytes.data()), bytes.size() / 4);
                f.write(bytes);
            }
        }
        const Snapshot before = snapshot(path);

        // Called through cli() rather than history() because the language differs per row.
        const Run read = cli({QStringLiteral("--history-file"), path, QStringLiteral("history"),
                              QStringLiteral("--devices"), QStringLiteral("--lang"), language});
        QCOMPARE(read.exitCode, readStatus);
        if (!readMessage.isEmpty()) {
            QVERIFY2(QString::fromUtf8(read.err).contains(readMessage), read.err.constData());
            // A refused read must print nothing on standard output, only the message on stderr.
            QCOMPARE(read.out, QByteArray());
        }
        QVERIFY(snapshot(path) == before);

        if (recordMessage.isEmpty())
            return; // an empty file is where a new history starts
        const Run recorded = record(path);
        QVERIFY2(QString::fromUtf8(recorded.err).contains(recordMessage), recorded.err.constData());
        // Only the message and the unchanged bytes are checked after a refused recording, not its
        // exit code.
        QCOMPARE(snapshot(path).bytes, before.bytes);
    }

    // Without --history-file a simulated run keeps its history in memory: no file anywhere, nothing off.
    void simulatedRunKeepsItsHistoryInMemory()
    {
        // The simulated run gets its own empty working directory, so any file it created there
        // would show up in the listing below.
        const QString folder = file(QStringLiteral("simulated"));
        QVERIFY(QDir().mkpath(folder));
        const Run run = cli({QStringLiteral("--simulate"), QStringLiteral("status"),
                             QStringLiteral("--device"), kSimulatedBoard, QStringLiteral("--watch"),
                             QStringLiteral("--record"), QStringLiteral("--count"), QStringLiteral("2"),
                             QStringLiteral("--lang"), QStringLiteral("en")},
                            false, folder);
        QVERIFY2(run.exitCode == 0 && run.err.isEmpty(), run.err.constData());
        // Hidden is included so that a dot file or a leftover journal would count too.
        QCOMPARE(QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                 QStringList());
        // The test expects no database at this path under the XDG_DATA_HOME that cli() sets.
        QVERIFY(!QFileInfo::exists(file(QStringLiteral("data/Ohmtrail/Ohmtrail/history.sqlite"))));
    }

    // Names that SQLite would read as a URI or as "no file" are files like any other.
    void historyFileIsAPath_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow(":memory:") << QStringLiteral(":memory:");
        QTest::newRow("file: URI") << QStringLiteral("file:kept.sqlite?mode=memory");
        QTest::newRow("file: URI, read-only") << QStringLiteral("file:ro.sqlite?mode=ro");
    }
    void historyFileIsAPath()
    {
        QFETCH(QString, name);
        // Tags become folder names, e.g. "file: URI" gives "names-file:-URI", so each name is
        // tried in a fresh working folder.
        const QString folder =
            file(QStringLiteral("names-%1").arg(QTest::currentDataTag()).replace(u' ', u'-'));
        QVERIFY(QDir().mkpath(folder));

        // Before any recording, the name must be looked up as a file in the working folder and
        // reported missing with exit 1, not opened as an in-memory or URI database.
        const Run missing = cli({QStringLiteral("--history-file"), name, QStringLiteral("history"),
                                 QStringLiteral("--lang"), QStringLiteral("en")},
                                false, folder);
        QCOMPARE(missing.exitCode, 1);
        QVERIFY2(missing.err.contains("there is no history file at"), missing.err.constData());

        const Run recorded = record(name, folder);
        QVERIFY2(recorded.exitCode == 0, recorded.err.constData());
        // The recording must leave a regular file named literally as given, e.g.
        // "file:ro.sqlite?mode=ro" inside the folder.
        QVERIFY(QFileInfo(folder + u'/' + name).isFile());
        const Run devices = cli({QStringLiteral("--history-file"), name, QStringLiteral("history"),
                                 QStringLiteral("--devices"), QStringLiteral("--json"),
                                 QStringLiteral("--lang"), QStringLiteral("en")},
                                false, folder);
        QCOMPARE(devices.exitCode, 0);
        // The two readings from record() must come back through the same literal name.
        QVERIFY2(devices.out.contains("\"count\":2"), devices.out.constData());
    }
};

QTEST_GUILESS_MAIN(TestCliHistoryFile)
#include "tst_cli_history_file.moc"
