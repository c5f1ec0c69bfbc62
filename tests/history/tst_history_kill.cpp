/*
 * Kills the history_writer helper with SIGKILL at random moments, eight times on one SQLite file,
 * and after each kill checks the file: integrity, the board's reading count against the commits
 * the writer reported, the tier-2 summary counts and the raw rows still kept. The writer continues
 * from the count the file holds, so total carries the count from one round to the next. The random
 * seed goes into every failure text.
 */
#include "history_fixture.h"
#include "platform/sqlite_history_store.h"

#include <QProcess>
#include <QRandomGenerator>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>

namespace {

// The writer commits every seven readings, so every count it reports and every count the file
// holds is a multiple of 7.
constexpr int kBatch = 7;
const QString kBoard = QStringLiteral("kill-test");

// The defaults of -1 and an empty integrity text remain when the file cannot be opened or a query
// fails, which makes the checks in the test fail.
struct FileCheck
{
    QString integrity;
    qint64 boardCount = -1;
    qint64 inHourRows = -1;
};

FileCheck checkFile(const QString &path)
{
    FileCheck check;
    const QString name = QStringLiteral("kill-check");
    {
        // Database and query live in the inner scope so they are gone before removeDatabase drops
        // the named connection.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(path);
        if (!db.open())
            return check;
        QSqlQuery q(db);
        if (q.exec(QStringLiteral("PRAGMA integrity_check")) && q.next())
            check.integrity = q.value(0).toString();
        if (q.exec(QStringLiteral("SELECT count FROM boards WHERE ident = 'kill-test'")))
            check.boardCount = q.next() ? q.value(0).toLongLong() : 0;
        // The sum of counts over tier 2 rows must equal the board's count, so every committed
        // reading is also in those rows.
        if (q.exec(QStringLiteral("SELECT coalesce(sum(count), 0) FROM summary WHERE tier = 2")) && q.next())
            check.inHourRows = q.value(0).toLongLong();
    }
    QSqlDatabase::removeDatabase(name);
    return check;
}

} // namespace

class TestHistoryKill : public QObject
{
    Q_OBJECT

private slots:
    // A recording process killed at random moments, again and again on the same file: after each kill
    // the file is sound and holds exactly the batches committed, each whole, and nothing of a batch
    // that was not.
    void killedWhileRecording()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("history.sqlite"));
        const quint32 seed = QRandomGenerator::global()->generate();
        QRandomGenerator random(seed);
        qint64 total = 0;
        for (int round = 0; round < 8; ++round) {
            QProcess writer;
            writer.start(QStringLiteral(HISTORY_WRITER),
                         {QStringLiteral("record"), path, QString::number(kBatch)});
            QVERIFY(writer.waitForStarted());
            // Waits for the first reported commit, so each kill comes after at least one batch of
            // this round; the writer's stderr is shown on failure.
            QVERIFY2(writer.waitForReadyRead(10'000), writer.readAllStandardError().constData());
            const int delayMs = random.bounded(1, 120);
            QTest::qWait(delayMs);
            // SIGKILL leaves the writer no chance to clean up, which is what the file must
            // survive.
            QCOMPARE(::kill(pid_t(writer.processId()), SIGKILL), 0);
            QVERIFY(writer.waitForFinished(10'000));
            QCOMPARE(writer.exitStatus(), QProcess::CrashExit);
            const QList<QByteArray> lines = writer.readAllStandardOutput().split('\n');
            // The last non-empty line is the number of readings committed in this round, as far as
            // the writer reported before it died.
            qint64 reported = 0;
            for (const QByteArray &line : lines) {
                if (!line.isEmpty())
                    reported = line.toLongLong();
            }

            const QString where = QStringLiteral("seed %1, round %2, killed after %3 ms, %4 reported")
                                      .arg(seed)
                                      .arg(round)
                                      .arg(delayMs)
                                      .arg(reported);
            const FileCheck check = checkFile(path);
            QVERIFY2(check.integrity == QLatin1String("ok"),
                     qPrintable(where + QStringLiteral(": ") + check.integrity));
            const qint64 added = check.boardCount - total;
            // Every reported batch is there; at most the one committed but not yet reported is beyond.
            QVERIFY2(added >= reported && added <= reported + kBatch, qPrintable(where));
            QVERIFY2(added % kBatch == 0, qPrintable(where));
            QCOMPARE(check.inHourRows, check.boardCount);
            total = check.boardCount;

            // The raw readings still kept are the ones written, up to the last one committed.
            SqliteHistoryStore store(path);
            QVERIFY2(store.isEnabled(), qPrintable(store.problem()));
            // The writer times each reading at its index in milliseconds, so the kept raw rows end
            // at total - 1, and thinning may already have removed older ones.
            const QList<HistoryRow> raw = store.rows(kBoard, 0, total, HistoryTier::Raw);
            QVERIFY(!raw.isEmpty());
            QCOMPARE(raw.last().startMs, total - 1);
            QCOMPARE(store.rows(kBoard, total, total + 1000, HistoryTier::Raw).size(), 0);
            for (const HistoryRow &row : raw)
                QCOMPARE(row.mean, historyFixtureSample(row.startMs, row.startMs));
        }
        QVERIFY(total > 0);
    }
};

QTEST_GUILESS_MAIN(TestHistoryKill)
#include "tst_history_kill.moc"
