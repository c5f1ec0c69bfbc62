/*
 * Tests SqliteHistoryStore against SQLite files and in-memory databases. Readings and events are
 * queued with addSample and addEvent and become visible only after commit; they are then read back
 * per board and tier and compared with summaries that historySummarise builds in memory. Helpers
 * in the anonymous namespace record evenly spaced readings, build the expected tier rows, open
 * side connections to prepare or inspect a file, and run the HISTORY_WRITER helper for cases that
 * need another process or another user. Each failure case checks that the store turns off with a
 * fixed, localised problem text and that the file's bytes stay as they were.
 */
#include "core/history/history_summary.h"
#include "core/l10n/strings.h"
#include "history_fixture.h"
#include "platform/sqlite_history_store.h"

#include <QFile>
#include <QJsonArray>
#include <QProcess>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <sys/stat.h>

namespace {

// All times here are milliseconds, so one minute is 60 000 and one hour is 3 600 000.
constexpr qint64 kMinute = 60'000;
constexpr qint64 kHour = 60 * kMinute;
// The largest qint64 ends a span that covers every stored row when used as [0, kAll).
constexpr qint64 kAll = std::numeric_limits<qint64>::max();
// Board identifier used whenever a test does not name another board.
const QString kBoard = QStringLiteral("AA:BB:CC:DD:EE:01");

// Readings of one board every `stepMs` in [fromMs, toMs), committed every `batch` readings.
QList<HistorySample> record(HistoryStore &store, qint64 fromMs, qint64 toMs, qint64 stepMs, int batch = 5,
                            const QString &board = kBoard)
{
    // The returned list is in the order added, which is also time order, so it can be compared
    // directly with Raw rows.
    QList<HistorySample> samples;
    for (qint64 t = fromMs; t < toMs; t += stepMs) {
        samples.append(historyFixtureSample(t, t / stepMs));
        store.addSample(board, QStringLiteral("Pack"), samples.last());
        // Committing every `batch` readings spreads the tiers' summaries over several
        // transactions. For example, batch 7 over 7200 readings gives 1028 full commits, with 4
        // readings left for the closing commit.
        if (samples.size() % batch == 0)
            store.commit();
    }
    // The closing commit takes the remainder after the last full batch. When the count is a
    // multiple of `batch`, it runs with nothing pending.
    store.commit();
    return samples;
}

// Raw rows hold each reading as their mean, so comparing means with the recorded samples compares
// the readings themselves.
QList<HistorySample> means(const QList<HistoryRow> &rows)
{
    QList<HistorySample> samples;
    for (const HistoryRow &row : rows)
        samples.append(row.mean);
    return samples;
}

// The rows a tier must give for these readings, made in memory.
QList<HistoryRow> expectedRows(const QList<HistorySample> &samples, HistoryTier tier)
{
    // Readings pass through historyUnitsOf first, so the expected rows see the same unit
    // conversion as stored rows.
    QList<HistoryUnits> readings;
    for (const HistorySample &s : samples)
        readings.append(historyUnitsOf(s));
    QList<HistoryRow> rows;
    const auto periods = historySummarise(readings, tier);
    // Each key of the summary is used as the row's period start.
    for (auto it = periods.cbegin(); it != periods.cend(); ++it)
        rows.append(it.value().row(it.key()));
    return rows;
}

// Only start, count, min, mean and max are compared. Any other row fields are ignored.
bool sameRows(const QList<HistoryRow> &a, const QList<HistoryRow> &b)
{
    const auto same = [](const HistoryRow &x, const HistoryRow &y) {
        return x.startMs == y.startMs && x.count == y.count && x.min == y.min && x.mean == y.mean &&
               x.max == y.max;
    };
    // The size check comes first because the three-iterator std::equal assumes b is at least as
    // long as a.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), same);
}

// The first value a statement gives on its own connection to the file.
QVariant scalar(const QString &file, const QString &statement)
{
    // Uses a connection separate from the store's, so the check sees only what was committed to
    // the file.
    const QString name = QStringLiteral("check");
    QVariant value;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(file);
        if (db.open()) {
            QSqlQuery q(db);
            if (q.exec(statement) && q.next())
                value = q.value(0);
        }
    }
    // Called after the inner scope ends, so no QSqlDatabase handle still refers to the connection
    // when it is removed.
    QSqlDatabase::removeDatabase(name);
    return value;
}

// A file as the first version of the history wrote it: boards, raw readings and events only.
void writeVersion1File(const QString &file, const QList<HistorySample> &samples)
{
    // Builds the schema directly with user_version 1, so opening the file as a recorder has to run
    // the migration to version 2.
    const QString name = QStringLiteral("version1");
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(file);
        QVERIFY(db.open());
        QSqlQuery q(db);
        // WAL journal, the three tables and the events index, one board row with id 7 and a name,
        // one event, and the version mark, all in one pass.
        for (const char *statement : {
                 "PRAGMA journal_mode = WAL",
                 "CREATE TABLE boards(id INTEGER PRIMARY KEY, ident TEXT NOT NULL UNIQUE, name TEXT NOT NULL "
                 "DEFAULT '')",
                 "CREATE TABLE raw(board INTEGER NOT NULL, t INTEGER NOT NULL, voltage INTEGER, current "
                 "INTEGER, soc INTEGER, remaining INTEGER, cells BLOB, temps BLOB, p1 INTEGER, p2 INTEGER, "
                 "p3 "
                 "INTEGER, status INTEGER, PRIMARY KEY(board, t)) WITHOUT ROWID",
                 "CREATE TABLE events(id INTEGER PRIMARY KEY, t INTEGER NOT NULL, board TEXT NOT NULL, kind "
                 "TEXT NOT NULL, detail TEXT NOT NULL)",
                 "CREATE INDEX events_by_time ON events(t)",
                 "INSERT INTO boards(id, ident, name) VALUES(7, 'AA:BB:CC:DD:EE:01', 'Old pack')",
                 "INSERT INTO events(t, board, kind, detail) VALUES(5, 'AA:BB:CC:DD:EE:01', 'link-up', '{}')",
                 "PRAGMA user_version = 1",
             }) {
            QVERIFY2(q.exec(QLatin1String(statement)), qPrintable(q.lastError().text()));
        }
        // Raw rows refer to board id 7, matching the boards row above. Values are bound
        // positionally in the table's column order.
        QVERIFY(q.prepare(QStringLiteral("INSERT INTO raw VALUES(7, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)")));
        for (const HistorySample &s : samples) {
            // Cells and temperatures are stored as blobs packed by historyPackCells and
            // historyPackTemperatures; protection and status values are stored as ints.
            const HistoryUnits u = historyUnitsOf(s);
            for (const QVariant &v :
                 {QVariant(u.timeMs), QVariant(u.packVoltage), QVariant(u.current), QVariant(u.soc),
                  QVariant(u.remainingAh), QVariant(historyPackCells(u.cellVoltages)),
                  QVariant(historyPackTemperatures(u.temperatures)), QVariant(int(u.protection1)),
                  QVariant(int(u.protection2)), QVariant(int(u.protection3)), QVariant(int(u.statusBits))})
                q.addBindValue(v);
            QVERIFY2(q.exec(), qPrintable(q.lastError().text()));
        }
    }
    QSqlDatabase::removeDatabase(name);
}

// Runs the writer helper's probe on `file` (as nobody when this test runs as root); its one output line.
QString probeAsOtherUser(const QString &file)
{
    QProcess probe;
    // The helper's "--as-nobody" option is what drops to another user when the test runs as root.
    probe.start(QStringLiteral(HISTORY_WRITER),
                {QStringLiteral("probe"), file, QStringLiteral("--as-nobody")});
    // After 30 s a fixed text is returned that no expected output matches, so the calling
    // comparison fails with it.
    if (!probe.waitForFinished(30'000))
        return QStringLiteral("probe did not finish");
    // Standard error is appended to the trimmed output line, so any error text shows up in a
    // failed comparison.
    return QString::fromUtf8(probe.readAllStandardOutput()).trimmed() +
           QString::fromUtf8(probe.readAllStandardError());
}

} // namespace

class TestSqliteHistoryStore : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

    // Paths live in the fixture's temporary directory, which QTemporaryDir removes when the test
    // object is destroyed.
    QString file(const QString &name) const { return m_dir.filePath(name); }

private slots:
    // init runs before each test function. diskFull switches the locale, so each test starts with
    // English problem texts.
    void init() { S::setLocale(QStringLiteral("en")); }
    // Leaves the locale set to zh once every test has run.
    void cleanupTestCase() { S::setLocale(QStringLiteral("zh")); }

    void roundTrip_data()
    {
        QTest::addColumn<bool>("inMemory");
        // An empty path (see the next function) gives an in-memory store, which cannot be
        // reopened.
        QTest::newRow("file") << false;
        QTest::newRow("in memory") << true;
    }

    // Readings and events of two boards come back per board, and from a reopened file.
    void roundTrip()
    {
        QFETCH(bool, inMemory);
        // Only the file case is reopened below.
        const QString path = inMemory ? QString() : file(QStringLiteral("round-trip.sqlite"));
        const QString other = QStringLiteral("AA:BB:CC:DD:EE:02");
        QList<HistorySample> first;
        QList<HistorySample> second;
        // The detail holds nested arrays and a string, so the equality check below covers JSON
        // round-tripping through the store.
        const HistoryEvent write{
            2'500, kBoard, HistoryEvent::Kind::ParameterWrite,
            QJsonObject{{"before", QJsonArray{1, 2}}, {"after", QJsonArray{1, 3}}, {"outcome", "taken"}}};
        const HistoryEvent lost{4'000, other, HistoryEvent::Kind::LinkLost, {}};
        // Held by unique_ptr so a reopened store can replace it. On assignment the new store is
        // opened before the old one is destroyed.
        auto store = std::make_unique<SqliteHistoryStore>(path);
        QVERIFY2(store->isEnabled(), qPrintable(store->problem()));
        // The second board's readings are 1 ms later (5001 against 5000 at the end), which is why
        // it comes first in boards().
        for (qint64 t = 1'000; t <= 5'000; t += 1'000) {
            first.append(historyFixtureSample(t, t));
            second.append(historyFixtureSample(t + 1, 2 * t));
            store->addSample(kBoard, QStringLiteral("Garage"), first.last());
            store->addSample(other, QString(), second.last());
        }
        store->addEvent(write);
        store->addEvent(lost);
        // Queued readings are not readable before commit.
        QVERIFY(store->rows(kBoard, 0, kAll, HistoryTier::Raw).isEmpty()); // not committed yet
        store->commit();
        QVERIFY2(store->isEnabled(), qPrintable(store->problem()));
        if (!inMemory)
            store = std::make_unique<SqliteHistoryStore>(path);

        QCOMPARE(means(store->rows(kBoard, 0, kAll, HistoryTier::Raw)), first);
        QCOMPARE(means(store->rows(other, 0, kAll, HistoryTier::Raw)), second);
        // The span [2000, 4000) includes its start and excludes its end, giving the readings at
        // 2000 and 3000, which are first.mid(1, 2).
        QCOMPARE(means(store->rows(kBoard, 2'000, 4'000, HistoryTier::Raw)), first.mid(1, 2));
        QVERIFY(store->rows(QStringLiteral("unknown"), 0, kAll, HistoryTier::Raw).isEmpty());

        const QList<HistoryBoard> boards = store->boards();
        QCOMPARE(boards.size(), 2);
        QCOMPARE(boards[0].id, other); // latest reading first
        QCOMPARE(boards[0].name, QString());
        QCOMPARE(boards[1].id, kBoard);
        QCOMPARE(boards[1].name, QStringLiteral("Garage"));
        QCOMPARE(boards[1].firstMs, 1'000);
        QCOMPARE(boards[1].lastMs, 5'000);
        QCOMPARE(boards[1].count, 5);

        // nullopt asks for events of every board, in time order.
        const QList<HistoryEvent> all = store->events(std::nullopt, 0, kAll);
        QCOMPARE(all.size(), 2);
        QCOMPARE(all[0].kind, HistoryEvent::Kind::ParameterWrite);
        QCOMPARE(all[0].detail, write.detail);
        QCOMPARE(all[0].board, kBoard);
        QCOMPARE(all[1].timeMs, 4'000);
        QCOMPARE(store->events(other, 0, kAll).size(), 1);
        // The only kBoard event is at 2500, before the 3000 start.
        QCOMPARE(store->events(kBoard, 3'000, kAll).size(), 0);
    }

    // The same board and time sent three times, twice in one batch and once in a later commit.
    // Only the first reading is kept, and both the board counter and the minute row count it once.
    void repeatedReadingIsKeptOnce()
    {
        SqliteHistoryStore store({});
        const HistorySample sample = historyFixtureSample(1'000, 1);
        store.addSample(kBoard, {}, sample);
        store.addSample(kBoard, {}, historyFixtureSample(1'000, 2));
        store.commit();
        store.addSample(kBoard, {}, historyFixtureSample(1'000, 3));
        store.commit();
        QCOMPARE(means(store.rows(kBoard, 0, kAll, HistoryTier::Raw)), QList<HistorySample>{sample});
        QCOMPARE(store.boards().first().count, 1);
        QCOMPARE(store.rows(kBoard, 0, kAll, HistoryTier::Minute).first().count, 1);
    }

    // Minute and hour rows: one per period with readings, exactly the summaries of the readings,
    // whatever the batches were and also when readings of a period come late.
    void tiers()
    {
        // The in-memory store runs the same SQL path as a file store.
        SqliteHistoryStore store({});
        // Readings every second for two hours in batches of 7: 7200 readings in 120 minute rows
        // and 2 hour rows.
        QList<HistorySample> samples = record(store, 0, 2 * kHour, 1'000, 7);
        // Readings every 2 s from 5 h + 500 ms: 90 readings spread over 3 minutes, all in the hour
        // starting at 5 h.
        samples += record(store, 5 * kHour + 500, 5 * kHour + 3 * kMinute, 2'000, 4); // after a gap
        // A late reading in the first minute, in a batch of its own.
        samples.prepend(historyFixtureSample(500, 12345));
        store.addSample(kBoard, {}, samples.first());
        store.commit();

        const QList<HistoryRow> minutes = store.rows(kBoard, 0, kAll, HistoryTier::Minute);
        // 120 minute rows from the first run plus 3 from the second.
        QCOMPARE(minutes.size(), 120 + 3);
        QCOMPARE(minutes.first().count, 61);
        QVERIFY(sameRows(minutes, expectedRows(samples, HistoryTier::Minute)));
        const QList<HistoryRow> hours = store.rows(kBoard, 0, kAll, HistoryTier::Hour);
        // Hours 0, 1 and 5 hold readings, and hours 2 to 4 produce no rows.
        QCOMPARE(hours.size(), 3);
        QCOMPARE(hours[2].startMs, 5 * kHour);
        QVERIFY(sameRows(hours, expectedRows(samples, HistoryTier::Hour)));

        // A span selects the periods that start in it.
        const QList<HistoryRow> some = store.rows(kBoard, kMinute + 1, 4 * kMinute, HistoryTier::Minute);
        QCOMPARE(some.size(), 2);
        QCOMPARE(some.first().startMs, 2 * kMinute);
        // An empty span (from equals to) gives nothing.
        QVERIFY(store.rows(kBoard, 4 * kMinute, 4 * kMinute, HistoryTier::Minute).isEmpty());
    }

    // Thinning deletes what is past each tier's span a bounded step at a time; the hour rows and the
    // counts stay.
    void thinningInSteps()
    {
        // Raw rows are kept for one hour and minute rows for two hours before now.
        SqliteHistoryStore store({}, {.rawMs = kHour, .minuteMs = 2 * kHour});
        // Each thinStep deletes at most 1000 rows.
        store.setThinStepRows(1'000);
        // A reading every 2 s for 4 hours: 7200 readings, committed 50 at a time.
        const QList<HistorySample> samples = record(store, 0, 4 * kHour, 2'000, 50); // 7200 readings
        const qint64 now = 4 * kHour;
        const QList<HistoryRow> hoursBefore = store.rows(kBoard, 0, kAll, HistoryTier::Hour);

        // 5400 raw readings and 120 minute rows are past their span: six steps of at most 1000 rows.
        int steps = 1;
        while (store.thinStep(now))
            ++steps;
        // 5400 + 120 = 5520 rows need at least six steps of 1000. One more step is accepted, in
        // case the split between tiers costs a partial step.
        QVERIFY2(steps >= 6 && steps <= 7, QByteArray::number(steps));
        QVERIFY(!store.thinStep(now));

        const QList<HistoryRow> raw = store.rows(kBoard, 0, kAll, HistoryTier::Raw);
        // One hour of readings at 2 s remains, starting at 3 h.
        QCOMPARE(raw.size(), 1800);
        QCOMPARE(raw.first().startMs, 3 * kHour);
        const QList<HistoryRow> minutes = store.rows(kBoard, 0, kAll, HistoryTier::Minute);
        QCOMPARE(minutes.size(), 120);
        QCOMPARE(minutes.first().startMs, 2 * kHour);
        QVERIFY(sameRows(store.rows(kBoard, 0, kAll, HistoryTier::Hour), hoursBefore));
        // The board counter counts every reading ever kept, not the rows still stored.
        QCOMPARE(store.boards().first().count, samples.size());

        // Readings keep arriving: the next steps trim only what newly passed the span.
        record(store, now, now + 10 * kMinute, 2'000, 50);
        QVERIFY(!store.thinStep(now + 10 * kMinute));
        QCOMPARE(store.rows(kBoard, 0, kAll, HistoryTier::Raw).size(), 1800);
        QCOMPARE(store.rows(kBoard, 0, kAll, HistoryTier::Minute).size(), 120);
    }

    // A file of the first version gets its summaries and board counters; nothing kept is lost.
    void migratesVersion1()
    {
        const QString path = file(QStringLiteral("version1.sqlite"));
        QList<HistorySample> samples;
        // One reading every 10 s for three minutes: 18 readings, six per minute.
        for (qint64 t = 0; t < 3 * kMinute; t += 10'000)
            samples.append(historyFixtureSample(t, t / 10'000));
        writeVersion1File(path, samples);

        // Opening as a recorder migrates the file: minute and hour summaries and board counters
        // are built from the existing raw rows.
        SqliteHistoryStore store(path);
        QVERIFY2(store.isEnabled(), qPrintable(store.problem()));
        QCOMPARE(means(store.rows(kBoard, 0, kAll, HistoryTier::Raw)), samples);
        QVERIFY(sameRows(store.rows(kBoard, 0, kAll, HistoryTier::Minute),
                         expectedRows(samples, HistoryTier::Minute)));
        // All 18 readings fall in the hour starting at 0.
        QCOMPARE(store.rows(kBoard, 0, kAll, HistoryTier::Hour).first().count, samples.size());
        const HistoryBoard board = store.boards().first();
        QCOMPARE(board.name, QStringLiteral("Old pack"));
        QCOMPARE(board.count, samples.size());
        QCOMPARE(board.lastMs, samples.last().timeMs);
        QCOMPARE(store.events(kBoard, 0, kAll).size(), 1);

        // New readings add to the migrated summaries.
        const HistorySample more = historyFixtureSample(10'001, 99);
        store.addSample(kBoard, {}, more);
        store.commit();
        QCOMPARE(store.rows(kBoard, 0, kMinute, HistoryTier::Minute).first().count, 7);
        // The migration raises the stored schema version from 1 to 2.
        QCOMPARE(scalar(path, QStringLiteral("PRAGMA user_version")).toInt(), 2);
    }

    // Every failure turns the store off with its text; it drops writes, answers queries with nothing, and
    // leaves the file as it was.
    // Recording never adds its tables to another program's database, nor switches its journal.
    void anotherProgramsFileIsNeverWritten()
    {
        const QString path = file(QStringLiteral("notes.sqlite"));
        // Creates a different program's database through a side connection.
        scalar(path, QStringLiteral("CREATE TABLE notes(body TEXT)"));
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray before = f.readAll();
        f.close();
        {
            // Scoped, so the store is closed before the file is read again.
            SqliteHistoryStore store(path);
            QVERIFY(!store.isEnabled());
            QCOMPARE(
                store.problem(),
                QStringLiteral("History is off: %1 is not an Ohmtrail history file and was left as it is; "
                               "name another file with --history-file.")
                    .arg(path));
        }
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), before);
        // No -wal file means the store did not switch the file to WAL.
        QVERIFY(!QFile::exists(path + QStringLiteral("-wal")));
    }

    // Reading never migrates: an older file is refused until a recorder brings it up to date.
    void readingLeavesAnOlderFileAsItIs()
    {
        const QString path = file(QStringLiteral("older-read.sqlite"));
        writeVersion1File(path, {historyFixtureSample(0, 0)});
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray before = f.readAll();
        f.close();
        {
            // openForReading returns an owning pointer. A reader refuses a version 1 file instead
            // of migrating it.
            const auto reader = SqliteHistoryStore::openForReading(path);
            QVERIFY(!reader->isEnabled());
            QVERIFY2(reader->problem().contains(QStringLiteral("written by an older version")),
                     qPrintable(reader->problem()));
            QVERIFY(reader->boards().isEmpty());
        }
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), before);
        // The version mark is still 1 after the reader closes.
        QCOMPARE(scalar(path, QStringLiteral("PRAGMA user_version")).toInt(), 1);

        // A recorder migrates the file; afterwards a reader opens it and sees the single board.
        SqliteHistoryStore recorder(path);
        QVERIFY(recorder.isEnabled());
        QCOMPARE(SqliteHistoryStore::openForReading(path)->boards().size(), 1);
    }

    void newerFileIsLeftAlone()
    {
        const QString path = file(QStringLiteral("newer.sqlite"));
        {
            // Creates a current file, then closes it so the side connection below can change its
            // version.
            SqliteHistoryStore store(path);
        }
        // A version above the store's own must make it refuse the file.
        scalar(path, QStringLiteral("PRAGMA user_version = 99"));
        SqliteHistoryStore store(path);
        QVERIFY(!store.isEnabled());
        QCOMPARE(
            store.problem(),
            QStringLiteral(
                "History is off: %1 was written by a newer version of Ohmtrail. Update Ohmtrail, or name "
                "another file with --history-file.")
                .arg(path));
        // Refusing the file leaves its version mark as it was.
        QCOMPARE(scalar(path, QStringLiteral("PRAGMA user_version")).toInt(), 99);
    }

    void diskFull()
    {
        const QString path = file(QStringLiteral("full.sqlite"));
        SqliteHistoryStore store(path);
        // Ten readings in two batches of 5, committed before the limit is set.
        const QList<HistorySample> kept = record(store, 0, 10'000, 1'000);
        {
            // Runs on the store's own connection, so the page limit applies to the store's
            // session.
            QSqlQuery limit(QSqlDatabase::database(store.connectionName()));
            QVERIFY(limit.exec(QStringLiteral("PRAGMA page_count")) && limit.next());
            const int pages = limit.value(0).toInt();
            // The first result is released before the query object runs the next statement.
            limit.finish();
            // Caps the file at its current size, so any commit that needs a new page fails.
            QVERIFY(limit.exec(QStringLiteral("PRAGMA max_page_count = %1").arg(pages)));
        }
        // Three hours at 1 s is 10 800 readings in batches of 600. The first failed batch turns
        // the store off.
        record(store, 10'000, 10'000 + 3 * kHour, 1'000, 600);
        QVERIFY(!store.isEnabled());
        QCOMPARE(
            store.problem(),
            QStringLiteral(
                "History is off: the disk holding %1 is full. Free some space, then start recording again.")
                .arg(path));
        // The problem text follows the locale current when it is asked for, not the locale at the
        // time of the failure.
        S::setLocale(QStringLiteral("zh"));
        QCOMPARE(store.problem(),
                 QStringLiteral("历史记录已关闭：%1 所在的磁盘已满。请腾出空间后重新开始记录。").arg(path));
        // The failed batch counts as lost, as does what comes while the store is off.
        const HistoryTally failed = store.tally();
        QCOMPARE(failed.kept, qint64(kept.size()));
        // All 10 800 count as lost: the failed batch plus every reading queued after the store
        // turned off.
        QCOMPARE(failed.lost, qint64(3 * 3600));
        QCOMPARE(failed.pending, qint64(0));

        // Off for good: writes dropped, queries empty, thinning idle.
        store.addSample(kBoard, {}, historyFixtureSample(kAll - 1, 1));
        store.addEvent({1, kBoard, HistoryEvent::Kind::LinkLost, {}});
        store.commit();
        QCOMPARE(store.tally().lost, failed.lost + 1);
        QCOMPARE(store.tally().eventsLost, qint64(1));
        QVERIFY(store.rows(kBoard, 0, kAll, HistoryTier::Raw).isEmpty());
        QVERIFY(store.boards().isEmpty());
        QVERIFY(!store.thinStep(kAll));

        // What was committed before is all there; the failed batch is not.
        SqliteHistoryStore reopened(path);
        QVERIFY(reopened.isEnabled());
        QCOMPARE(means(reopened.rows(kBoard, 0, kAll, HistoryTier::Raw)), kept);
        // No event was ever committed: the only one came after the store turned off.
        QCOMPARE(scalar(path, QStringLiteral("SELECT count(*) FROM events")).toInt(), 0);
    }

    // Another connection holding a write transaction for as long as it likes: a commit says so and keeps
    // its rows, up to the bound per board (the oldest go first), the store stays on, and once the lock is
    // gone everything pending goes in.
    void lockedFileKeepsReadingsWaiting()
    {
        using namespace std::chrono_literals;
        const QString path = file(QStringLiteral("locked.sqlite"));
        SqliteHistoryStore store(path);
        // At most 50 readings per board stay pending while commits are refused.
        store.setPendingLimit(50);
        const QList<HistorySample> before = record(store, 0, 10'000, 1'000);
        const QString other = QStringLiteral("locker");
        {
            QSqlDatabase locker = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), other);
            locker.setDatabaseName(path);
            QVERIFY(locker.open());
            QSqlQuery lock(locker);
            // The side connection takes the write lock and keeps it until COMMIT below.
            QVERIFY(lock.exec(QStringLiteral("BEGIN IMMEDIATE")));

            QList<HistorySample> a;
            // Sixty readings for kBoard, ten more than the per-board bound.
            for (int i = 0; i < 60; ++i) {
                a.append(historyFixtureSample(20'000 + i * 1'000, i));
                store.addSample(kBoard, QStringLiteral("Pack"), a.last());
            }
            // Another board's reading, pending under its own bound.
            store.addSample(QStringLiteral("AA:BB:CC:DD:EE:02"), {}, historyFixtureSample(20'000, 1));
            store.addEvent({20'000, kBoard, HistoryEvent::Kind::LinkLost, {}});
            // A zero wait fails at once while the lock is held.
            QVERIFY(!store.commit(0ms));
            QVERIFY(!store.commit(20ms)); // the wait is bounded
            // Thinning also gives up while the file is locked.
            QVERIFY(!store.thinStep(kAll));
            QVERIFY2(store.isEnabled(), qPrintable(store.problem()));
            HistoryTally tally = store.tally();
            QCOMPARE(tally.kept, qint64(before.size()));
            // 50 pending for kBoard plus 1 for the other board. The 10 oldest kBoard readings were
            // dropped to stay within the bound.
            QCOMPARE(tally.pending, qint64(51));
            QCOMPARE(tally.lost, qint64(10));

            QVERIFY(lock.exec(QStringLiteral("COMMIT")));
            // Once the lock is released, one commit writes everything pending, including the
            // event.
            QVERIFY(store.commit(0ms));
            tally = store.tally();
            QCOMPARE(tally.kept, qint64(before.size() + 51));
            QCOMPARE(tally.pending, qint64(0));
            QCOMPARE(tally.lost, qint64(10));
            // The ten readings dropped are the oldest, hence a.mid(10).
            QCOMPARE(means(store.rows(kBoard, 0, kAll, HistoryTier::Raw)), before + a.mid(10));
            QCOMPARE(store.events(kBoard, 0, kAll).size(), 1);
        }
        // Removed only after the locker handle's scope has ended.
        QSqlDatabase::removeDatabase(other);
    }

    // Two processes that start recording at the same moment on a file that is not there yet: one sets
    // the file up while the other waits for it, and both keep every reading. Several rounds, since the
    // race is a matter of milliseconds.
    void twoWritersStartTogetherOnANewFile()
    {
        // Six rounds on fresh files, since a single round may not hit the race.
        for (int round = 0; round < 6; ++round) {
            const QString path = file(QStringLiteral("together-%1.sqlite").arg(round));
            // Each helper writes 200 readings of its own board to the same path.
            QProcess writers[2];
            const QStringList boards{QStringLiteral("board-a"), QStringLiteral("board-b")};
            for (int i = 0; i < 2; ++i) {
                writers[i].start(QStringLiteral(HISTORY_WRITER),
                                 {QStringLiteral("write"), path, boards[i], QStringLiteral("200")});
                QVERIFY(writers[i].waitForStarted());
            }
            // "go" is sent only after both processes have started, so both reach setup of the
            // missing file at nearly the same moment.
            for (QProcess &writer : writers)
                writer.write("go\n");
            for (QProcess &writer : writers)
                QVERIFY(writer.waitForBytesWritten(10'000));
            for (int i = 0; i < 2; ++i) {
                QVERIFY(writers[i].waitForFinished(30'000));
                const QByteArray out = writers[i].readAllStandardOutput() + writers[i].readAllStandardError();
                // Each helper must report exactly 200 kept and 0 lost, with nothing on standard
                // error.
                QVERIFY2(writers[i].exitCode() == 0 && out == "kept 200 lost 0\n",
                         qPrintable(QStringLiteral("round %1, %2: %3").arg(round).arg(boards[i], out)));
            }
            SqliteHistoryStore reader(path);
            QList<HistoryBoard> kept = reader.boards();
            // boards() orders by latest reading, which depends on timing, so the list is sorted by
            // id before comparing.
            std::sort(kept.begin(), kept.end(), [](const auto &x, const auto &y) { return x.id < y.id; });
            QCOMPARE(kept.size(), 2);
            for (int i = 0; i < 2; ++i) {
                QCOMPARE(kept[i].id, boards[i]);
                QCOMPARE(kept[i].count, qint64(200));
            }
        }
    }

    void damagedFile_data()
    {
        QTest::addColumn<qint64>("offset");
        QTest::addColumn<QString>("problem");
        // Without SQLite's header the file could be anything, and is not taken for a history.
        QTest::newRow("header") << qint64(0)
                                << QStringLiteral(
                                       "History is off: %1 is not an Ohmtrail history file and was left "
                                       "as it is; name another file with --history-file.");
        // Offset 8192 keeps the header and overwrites the bytes after it.
        QTest::newRow("table pages")
            << qint64(4096 * 2)
            << QStringLiteral(
                   "History is off: %1 is damaged and was left as it is. Move it away to start a new "
                   "history, or name another file with --history-file.");
    }

    void damagedFile()
    {
        QFETCH(qint64, offset);
        QFETCH(QString, problem);
        const QString path = file(QStringLiteral("damaged-%1.sqlite").arg(offset));
        {
            // Two hours of readings are written, and the store is closed at the end of the scope.
            SqliteHistoryStore store(path);
            record(store, 0, 2 * kHour, 1'000, 600);
        }
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadWrite));
        f.seek(offset);
        // Overwrites 16 384 bytes from the offset with one repeated byte.
        f.write(QByteArray(4096 * 4, char(0xA5)));
        f.close();
        // Removing the -wal file leaves the damaged main file as the only copy of the data.
        QFile::remove(path + QStringLiteral("-wal"));
        // Snapshot of the damaged bytes, compared at the end to show the store wrote nothing.
        const QByteArray damaged = [&] {
            QFile g(path);
            g.open(QIODevice::ReadOnly);
            return g.readAll();
        }();

        SqliteHistoryStore store(path);
        // Found at open, or at the first use of the damaged pages.
        if (store.isEnabled()) {
            store.rows(kBoard, 0, kAll, HistoryTier::Raw);
            record(store, 3 * kHour, 3 * kHour + kMinute, 1'000);
            store.thinStep(kAll);
        }
        QVERIFY(!store.isEnabled());
        QCOMPARE(store.problem(), problem.arg(path));
        // Once off, queries answer with nothing.
        QVERIFY(store.rows(kBoard, 0, kAll, HistoryTier::Minute).isEmpty());
        QFile g(path);
        QVERIFY(g.open(QIODevice::ReadOnly));
        QCOMPARE(g.readAll(), damaged);
    }

    void readOnly_data()
    {
        QTest::addColumn<bool>("fileExists");
        QTest::addColumn<int>("fileMode");
        QTest::addColumn<int>("folderMode");
        QTest::newRow("read-only file") << true << 0444 << 0777;
        // No file exists in this case, so the file mode is unused.
        QTest::newRow("read-only folder, new file") << false << 0 << 0555;
        QTest::newRow("read-only folder, existing file") << true << 0666 << 0555;
    }

    // In a process of another user, since root may write anywhere.
    void readOnly()
    {
        QFETCH(bool, fileExists);
        QFETCH(int, fileMode);
        QFETCH(int, folderMode);
        // Folder name taken from the data tag with each run of non-word characters replaced by
        // '-', one folder per row.
        const QString folder =
            file(QStringLiteral("read-only-%1")
                     .arg(QString::fromLatin1(QTest::currentDataTag())
                              .replace(QRegularExpression(QStringLiteral("\\W+")), QStringLiteral("-"))));
        QVERIFY(QDir().mkpath(folder));
        const QString path = folder + QStringLiteral("/history.sqlite");
        if (fileExists) {
            // Creates the existing file while the folder is still writable.
            SqliteHistoryStore store(path);
            record(store, 0, 5'000, 1'000);
        }
        // The temporary directory is opened up so the other user can reach the folder inside it.
        QCOMPARE(::chmod(QFile::encodeName(m_dir.path()).constData(), 0755), 0);
        if (fileExists)
            QCOMPARE(::chmod(QFile::encodeName(path).constData(), mode_t(fileMode)), 0);
        QCOMPARE(::chmod(QFile::encodeName(folder).constData(), mode_t(folderMode)), 0);

        // The probe prints "off: " followed by the store's problem text.
        QCOMPARE(
            probeAsOtherUser(path),
            QStringLiteral("off: History is off: %1 cannot be written. Let this user write the file and its "
                           "folder, or name another file with --history-file.")
                .arg(path));
        // Makes the folder writable again so the temporary directory can be removed afterwards.
        QCOMPARE(::chmod(QFile::encodeName(folder).constData(), 0755), 0);
    }

    void missingFolderIsMade()
    {
        // Neither folder on this path exists yet.
        const QString path = file(QStringLiteral("new/folder/history.sqlite"));
        SqliteHistoryStore store(path);
        QVERIFY2(store.isEnabled(), qPrintable(store.problem()));
        // The store creates the missing folders and sets up a new file in WAL mode at version 2.
        QCOMPARE(scalar(path, QStringLiteral("PRAGMA journal_mode")).toString(), QStringLiteral("wal"));
        QCOMPARE(scalar(path, QStringLiteral("PRAGMA user_version")).toInt(), 2);
    }
};

// A test main without a GUI application object.
QTEST_GUILESS_MAIN(TestSqliteHistoryStore)
#include "tst_sqlite_history_store.moc"
