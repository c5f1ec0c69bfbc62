#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>
#include <csignal>
#include <optional>
#include <unistd.h>

// ohmtrail-cli status --watch --record as scripts run it: simulated boards on the virtual clock, the
// history in a real SQLite file that the test also opens, locks and checks.
namespace {

const QString kBoard = QStringLiteral("C0:FF:EE:00:00:01");

// A connection of the test's own to a history file.
class FileConnection
{
public:
    explicit FileConnection(const QString &path) : m_name(QStringLiteral("test-%1").arg(quintptr(this)))
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_name);
        db.setDatabaseName(path);
        db.open();
    }
    ~FileConnection() { QSqlDatabase::removeDatabase(m_name); }

    bool exec(const QString &statement)
    {
        QSqlQuery q(QSqlDatabase::database(m_name));
        return q.exec(statement);
    }
    QStringList texts(const QString &statement)
    {
        QSqlQuery q(QSqlDatabase::database(m_name));
        QStringList texts;
        if (q.exec(statement)) {
            while (q.next())
                texts << q.value(0).toString();
        }
        return texts;
    }
    qint64 scalar(const QString &statement)
    {
        QSqlQuery q(QSqlDatabase::database(m_name));
        return q.exec(statement) && q.next() ? q.value(0).toLongLong() : -1;
    }

private:
    QString m_name;
};

// Readings kept of one board.
qint64 readingsOf(const QString &file, const QString &board)
{
    FileConnection db(file);
    return db.scalar(QStringLiteral("SELECT count FROM boards WHERE ident = '%1'").arg(board));
}

} // namespace

class TestCliRecording : public QObject
{
    Q_OBJECT

    QTemporaryDir m_home;

    QProcessEnvironment environment() const
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), m_home.path());
        environment.insert(QStringLiteral("HOME"), m_home.path());
        environment.insert(QStringLiteral("OHMTRAIL_SIM_CLOCK"), QStringLiteral("virtual"));
        return environment;
    }

    void start(QProcess &process, const QStringList &arguments) const
    {
        process.setProcessEnvironment(environment());
        process.setChildProcessModifier([] { ::setsid(); });
        process.start(QStringLiteral(OHMTRAIL_CLI_PATH), arguments);
        process.waitForStarted();
    }

    // A recording watch of a simulated board, one JSON line per answer.
    QStringList watch(const QString &file, const QString &board, std::optional<int> count) const
    {
        QStringList arguments{QStringLiteral("--simulate"),
                              QStringLiteral("--sim-id"),
                              board,
                              QStringLiteral("--history-file"),
                              file,
                              QStringLiteral("status"),
                              QStringLiteral("--device"),
                              board,
                              QStringLiteral("--watch"),
                              QStringLiteral("--record"),
                              QStringLiteral("--json")};
        if (count)
            arguments << QStringLiteral("--count") << QString::number(*count);
        return arguments;
    }

    // Reads the process's output until it holds `lines` lines (or the process ends); the output so far.
    static QByteArray readLines(QProcess &process, qsizetype lines, QByteArray &out)
    {
        QElapsedTimer waited;
        waited.start();
        while (out.count('\n') < lines && waited.elapsed() < 60'000 && process.state() == QProcess::Running) {
            process.waitForReadyRead(1000);
            out += process.readAllStandardOutput();
        }
        return out;
    }

private slots:
    // Two recordings started together on a file that is not there yet: both keep all their readings.
    void twoRecordingsStartTogetherOnANewFile()
    {
        for (int round = 0; round < 3; ++round) {
            const QString file = m_home.filePath(QStringLiteral("together-%1.sqlite").arg(round));
            const QStringList boards{QStringLiteral("C0:FF:EE:00:00:0A"),
                                     QStringLiteral("C0:FF:EE:00:00:0B")};
            QProcess runs[2];
            for (int i = 0; i < 2; ++i)
                start(runs[i], watch(file, boards[i], 600));
            for (int i = 0; i < 2; ++i) {
                QVERIFY(runs[i].waitForFinished(120'000));
                const QByteArray err = runs[i].readAllStandardError();
                QVERIFY2(runs[i].exitCode() == 0 && err.isEmpty(),
                         qPrintable(QStringLiteral("round %1: exit %2, %3")
                                        .arg(round)
                                        .arg(runs[i].exitCode())
                                        .arg(QString::fromUtf8(err))));
                QCOMPARE(runs[i].readAllStandardOutput().count('\n'), 600);
            }
            for (const QString &board : boards)
                QCOMPARE(readingsOf(file, board), qint64(600));
        }
    }

    // A history that cannot be written from the start fails the run at once, before any link, in the
    // language of the run, and leaves the file as it was.
    void historyThatCannotStartFailsAtOnce_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("message");
        QByteArray random(8192, '\0');
        for (qsizetype i = 0; i < random.size(); ++i)
            random[i] = char((i * 7919 + 13) % 251);
        QTest::newRow("random bytes")
            << random << QStringLiteral("en")
            << QStringLiteral("is not an Ohmtrail history file and was left as it is");
        QTest::newRow("random bytes, Chinese")
            << random << QStringLiteral("zh") << QStringLiteral("不是 Ohmtrail 的历史文件，已原样保留");
        QTest::newRow("newer version") << QByteArray() << QStringLiteral("en")
                                       << QStringLiteral("was written by a newer version of Ohmtrail");
        QTest::newRow("a device") << QByteArray("/dev/full") << QStringLiteral("en")
                                  << QStringLiteral("/dev/full cannot be used (not a regular file)");
    }

    void historyThatCannotStartFailsAtOnce()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, language);
        QFETCH(QString, message);
        QString file = m_home.filePath(QStringLiteral("bad-%1.sqlite").arg(QTest::currentDataTag()));
        if (content.startsWith("/dev/")) {
            file = QString::fromLatin1(content);
        } else if (content.isEmpty()) {
            FileConnection db(file);
            // Our tables as a later version may keep them, under a version this one does not know.
            QVERIFY(db.exec(QStringLiteral("PRAGMA user_version = 99")));
            for (const char *table : {"boards", "raw", "events"})
                QVERIFY(db.exec(QStringLiteral("CREATE TABLE %1(x)").arg(QLatin1String(table))));
        } else {
            QFile f(file);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(content);
        }
        QFile before(file);
        const QByteArray original = before.open(QIODevice::ReadOnly) ? before.read(1 << 20) : QByteArray();

        QProcess run;
        start(run, watch(file, kBoard, 5) << QStringLiteral("--lang") << language);
        QVERIFY(run.waitForFinished(30'000));
        QCOMPARE(run.exitCode(), 1);
        QCOMPARE(run.readAllStandardOutput(), QByteArray());
        const QString err = QString::fromUtf8(run.readAllStandardError());
        QVERIFY2(err.startsWith(QStringLiteral("ohmtrail-cli status: ")) && err.contains(message) &&
                     err.count(u'\n') == 1,
                 qPrintable(err));
        QFile after(file);
        QVERIFY(after.open(QIODevice::ReadOnly));
        QCOMPARE(after.read(1 << 20), original);
        QVERIFY(!QFile::exists(file + QStringLiteral("-wal")));
    }

    // Another process holds a write transaction on the file for a stretch of the run. Shorter than the
    // hour of readings kept in memory, nothing is lost and the run ends with 0; longer, the oldest readings
    // of the stretch are lost, the run says how many were kept and lost, and ends with 3.
    void lockedFile_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("releaseAtLine");
        QTest::addColumn<int>("exitCode");
        QTest::newRow("minutes") << 1500 << 400 << 0;
        QTest::newRow("longer than memory holds") << 6000 << 4400 << 3;
    }

    void lockedFile()
    {
        QFETCH(int, count);
        QFETCH(int, releaseAtLine);
        QFETCH(int, exitCode);
        const QString file = m_home.filePath(QStringLiteral("locked-%1.sqlite").arg(count));
        QProcess run;
        start(run, watch(file, kBoard, count) << QStringLiteral("--lang") << QStringLiteral("en"));
        QByteArray out;
        readLines(run, 2, out);
        QVERIFY(out.count('\n') >= 2);
        {
            FileConnection locker(file);
            QVERIFY(locker.exec(QStringLiteral("BEGIN IMMEDIATE")));
            const qsizetype lockedAt = out.count('\n');
            readLines(run, releaseAtLine, out);
            QVERIFY2(run.state() == QProcess::Running, "the run ended while the file was locked");
            QVERIFY(out.count('\n') - lockedAt > 300);
            QVERIFY(locker.exec(QStringLiteral("COMMIT")));
        }
        QVERIFY(run.waitForFinished(120'000));
        out += run.readAllStandardOutput();
        QCOMPARE(out.count('\n'), count);
        const QString err = QString::fromUtf8(run.readAllStandardError());
        QCOMPARE(run.exitCode(), exitCode);
        const qint64 kept = readingsOf(file, kBoard);
        if (exitCode == 0) {
            QCOMPARE(err, QString());
            QCOMPARE(kept, qint64(count));
            return;
        }
        const QRegularExpression summary(
            QStringLiteral("^ohmtrail-cli status: History: (\\d+) readings kept in (.+), (\\d+) lost\\. "
                           "Another program kept the file locked"));
        const QRegularExpressionMatch match = summary.match(err);
        QVERIFY2(match.hasMatch(), qPrintable(err));
        QCOMPARE(match.captured(1).toLongLong(), kept);
        QCOMPARE(match.captured(2), file);
        QVERIFY(match.captured(3).toLongLong() > 0);
        QCOMPARE(kept + match.captured(3).toLongLong(), qint64(count));
    }

    // SIGTERM, SIGINT and SIGHUP each end a recording watch between two answers with status 0, and the
    // readings not yet committed go into the file first.
    void endingSignalKeepsTheLastBatch_data()
    {
        QTest::addColumn<int>("signalNumber");
        QTest::newRow("SIGTERM") << int(SIGTERM);
        QTest::newRow("SIGINT") << int(SIGINT);
        QTest::newRow("SIGHUP") << int(SIGHUP);
    }

    void endingSignalKeepsTheLastBatch()
    {
        QFETCH(int, signalNumber);
        const QString file = m_home.filePath(QStringLiteral("signal-%1.sqlite").arg(signalNumber));
        QProcess run;
        start(run, watch(file, kBoard, std::nullopt));
        QByteArray out;
        readLines(run, 40, out);
        QVERIFY(out.count('\n') >= 40);
        QCOMPARE(::kill(pid_t(run.processId()), signalNumber), 0);
        QVERIFY(run.waitForFinished(30'000));
        QCOMPARE(run.exitStatus(), QProcess::NormalExit);
        QCOMPARE(run.exitCode(), 0);
        QCOMPARE(run.readAllStandardError(), QByteArray());
        out += run.readAllStandardOutput();
        const qint64 printed = out.count('\n');
        const qint64 kept = readingsOf(file, kBoard);
        // An answer may be taken into the history just before the signal and not printed any more.
        QVERIFY2(kept == printed || kept == printed + 1,
                 qPrintable(QStringLiteral("%1 printed, %2 kept").arg(printed).arg(kept)));
    }

    // A watch that printed its answers keeps the link, the board's alarms and the end of the recording (no
    // lost link), and names the board as it advertises itself although it was linked by identifier.
    void watchKeepsItsEventsAndTheBoardName()
    {
        const QString file = m_home.filePath(QStringLiteral("events.sqlite"));
        const QStringList arguments =
            QStringList{QStringLiteral("--sim-scenario"), QStringLiteral("protection"),
                        QStringLiteral("--sim-name"), QStringLiteral("BMS-V16-Garage")} +
            watch(file, kBoard, 100);
        QProcess run;
        start(run, arguments);
        QVERIFY(run.waitForFinished(120'000));
        QCOMPARE(run.exitCode(), 0);
        QCOMPARE(run.readAllStandardError(), QByteArray());

        FileConnection db(file);
        QCOMPARE(db.texts(QStringLiteral("SELECT kind FROM events ORDER BY t, id")),
                 (QStringList{"link-up", "alarm", "alarm", "recording-ended"}));
        QCOMPARE(db.texts(QStringLiteral("SELECT json_extract(detail, '$.name') FROM events WHERE kind = "
                                         "'link-up'")),
                 QStringList{"BMS-V16-Garage"});
        QCOMPARE(db.texts(QStringLiteral("SELECT json_extract(detail, '$.state') FROM events WHERE kind = "
                                         "'alarm' ORDER BY t, id")),
                 (QStringList{"raised", "cleared"}));
        QCOMPARE(db.texts(QStringLiteral("SELECT name FROM boards")), QStringList{"BMS-V16-Garage"});
    }

    // A bridge ended while another program holds the file's lock past the last commit's wait: the
    // readings still in memory are lost, and the bridge says so and ends with 3 (the broker is not
    // there; the boards are linked and recorded all the same).
    void bridgeThatLostReadingsEndsWithThree()
    {
        const QString file = m_home.filePath(QStringLiteral("bridge-locked.sqlite"));
        QProcess run;
        start(run,
              {QStringLiteral("--simulate"), QStringLiteral("bridge"), QStringLiteral("--device"), kBoard,
               QStringLiteral("--mqtt"), QStringLiteral("mqtt://127.0.0.1:9"), QStringLiteral("--record"),
               QStringLiteral("--history-file"), file, QStringLiteral("--lang"), QStringLiteral("en")});
        QByteArray err;
        QElapsedTimer waited;
        waited.start();
        while (!err.contains(" linked") && waited.elapsed() < 30'000 && run.state() == QProcess::Running) {
            run.waitForReadyRead(500);
            err += run.readAllStandardError();
        }
        QVERIFY2(err.contains(" linked"), err.constData());
        FileConnection locker(file);
        QVERIFY(locker.exec(QStringLiteral("BEGIN IMMEDIATE")));
        QTest::qWait(200); // readings on the virtual clock meanwhile
        QCOMPARE(::kill(pid_t(run.processId()), SIGTERM), 0);
        QVERIFY(run.waitForFinished(30'000));
        QCOMPARE(run.exitStatus(), QProcess::NormalExit);
        QCOMPARE(run.exitCode(), 3);
        err += run.readAllStandardError();
        const QRegularExpression summary(
            QStringLiteral("(?:^|\n)ohmtrail-cli bridge: History: (\\d+) readings kept in (.+), (\\d+) "
                           "lost\\. Another program"));
        const QRegularExpressionMatch match = summary.match(QString::fromUtf8(err));
        QVERIFY2(match.hasMatch(), err.constData());
        QVERIFY(match.captured(3).toLongLong() > 0);
    }

    // The bridge as well: a history it cannot write fails it at once, before any link or broker.
    void bridgeWithAHistoryThatCannotStartFailsAtOnce()
    {
        const QString file = m_home.filePath(QStringLiteral("bridge-bad.sqlite"));
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(4096, 'x'));
        f.close();
        QProcess run;
        start(run,
              {QStringLiteral("--simulate"), QStringLiteral("bridge"), QStringLiteral("--device"), kBoard,
               QStringLiteral("--mqtt"), QStringLiteral("mqtt://127.0.0.1:9"), QStringLiteral("--record"),
               QStringLiteral("--history-file"), file, QStringLiteral("--lang"), QStringLiteral("en")});
        QVERIFY(run.waitForFinished(30'000));
        QCOMPARE(run.exitCode(), 1);
        const QString err = QString::fromUtf8(run.readAllStandardError());
        QVERIFY2(err.startsWith(QStringLiteral("ohmtrail-cli bridge: History is off: ")) &&
                     err.contains(QStringLiteral("is not an Ohmtrail history file")) && err.count(u'\n') == 1,
                 qPrintable(err));
    }
};

QTEST_GUILESS_MAIN(TestCliRecording)
#include "tst_cli_recording.moc"
