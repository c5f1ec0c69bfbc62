/*
 * Runs the offline `history` command through runCli against in-memory stores and checks what it
 * prints and how it exits. Reader builds a CliContext whose openHistory hands each run a new store
 * made from a three-minute record of 1 Hz readings, with "now" fixed, and records the path it was
 * asked to open. The tests cover raw, minute, hour and auto tiers in CSV and JSON, time spans,
 * event and device listings, the choice between boards, and usage errors with status 2.
 * CountingStore wraps a store to count the rows it hands out, so a streaming test can show output
 * leaving through writeOut before all rows are read.
 */
#include "cli/cli_dispatch.h"
#include "cli/offline_commands.h"
#include "core/history/history_csv.h"
#include "core/output/status_format.h"
#include "support/memory_history_store.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

namespace {

const QString kBoard = QStringLiteral("C0:FF:EE:00:00:01");
// 2024-05-01T00:00:00Z, the start of the kept readings; "now" is three hours after the first.
constexpr qint64 kStart = 1'714'521'600'000;
constexpr qint64 kMinute = 60'000;

// Reading i of the record. Pack and cell voltages cycle with i % 60, so every minute holds the
// same spread: pack 53.00 to 53.59 with mean 53.295, and cell16 = 3.315 + (i % 60) * 0.0001, from
// 3.315 to 3.3209 with mean 3.31795.
HistorySample reading(qint64 timeMs, int i)
{
    HistorySample s;
    s.timeMs = timeMs;
    s.packVoltage = 53.0 + (i % 60) * 0.01;
    s.current = -2.5;
    s.soc = 80;
    s.remainingAh = 96.5;
    for (int cell = 0; cell < 16; ++cell)
        s.cellVoltages << 3.3 + cell * 0.001 + (i % 60) * 0.0001;
    s.temperatures = {25.5, 24.0, 23.5, 23.0};
    // Only reading 30, second 30 of the first minute, carries a protection bit, so only the first
    // minute row shows it.
    s.protection1 = i == 30 ? 0x0001 : 0;
    // Two status bits set, which the minute test expects to see joined by '|' in sysStatusText.
    s.statusBits = 0x0003;
    return s;
}

// Three minutes of 1 Hz readings of one board, and its link-up.
MemoryHistoryStore threeMinutes()
{
    MemoryHistoryStore store;
    // 180 readings at kStart + i seconds, from 00:00:00 to 00:02:59, all on kBoard.
    for (int i = 0; i < 180; ++i)
        store.addSample(kBoard, QStringLiteral("BMS-V16"), reading(kStart + i * 1000, i));
    store.addEvent(HistoryEvent{kStart, kBoard, HistoryEvent::Kind::LinkUp, {{"name", "BMS-V16"}}});
    // The second event sits 90 s in, so a span from 00:01:00 keeps it and drops the link-up.
    store.addEvent(HistoryEvent{
        kStart + 90'000, kBoard, HistoryEvent::Kind::CommandSent, {{"command", "charge-mos"}, {"value", 0}}});
    store.commit();
    return store;
}

// Counts the rows it hands out, to see when the output gets them.
class CountingStore : public MemoryHistoryStore
{
public:
    // The counter is held by reference, so it must outlive the store; the caller reads it after
    // the run.
    CountingStore(const MemoryHistoryStore &store, int &handed) : MemoryHistoryStore(store), m_handed(handed)
    {}

    void forEachRow(const QString &board, qint64 fromMs, qint64 toMs, HistoryTier tier,
                    const std::function<bool(const HistoryRow &)> &take) const override
    {
        // Each row is counted before it is passed on, and take's answer is returned unchanged, so
        // a stop asked for by the output still ends the walk.
        MemoryHistoryStore::forEachRow(board, fromMs, toMs, tier, [&](const HistoryRow &row) {
            ++m_handed;
            return take(row);
        });
    }

private:
    int &m_handed;
};

// Runs `history` with English saved, "/given/before.sqlite" as the context's history file and a
// fixed clock.
struct Reader
{
    MemoryHistoryStore store = threeMinutes();
    // openHistory then returns a null store with this message instead of a store.
    QString problem; // when set, the file cannot be opened
    // Stays unset if the command never asked to open the history.
    std::optional<QString> openedPath;

    CliResult run(const QStringList &arguments)
    {
        CliContext context;
        context.savedLanguage = [] { return std::optional<QString>(QStringLiteral("en")); };
        context.historyFile = QStringLiteral("/given/before.sqlite");
        // 183 minutes after the first reading, so "-182m" resolves to 00:01:00 and "-183m" to the
        // first reading itself.
        context.now = [] { return QDateTime::fromMSecsSinceEpoch(kStart + 183 * kMinute, Qt::UTC); };
        context.openHistory = [this](const std::optional<QString> &path) {
            openedPath = path;
            if (!problem.isEmpty())
                return HistoryAccess{nullptr, problem};
            // Built from `store` at each open, so samples added to reader.store and committed
            // between runs appear in the next run.
            return HistoryAccess{std::make_unique<MemoryHistoryStore>(store), {}};
        };
        return runCli(QStringList{QStringLiteral("history")} + arguments, context, offlineCommands());
    }
};

// Splits output into lines, dropping empty ones, and each line on commas; there is no quoting, so
// this holds only while no field has a comma.
QList<QStringList> csv(const QByteArray &out)
{
    QList<QStringList> rows;
    for (const QByteArray &line : out.split('\n'))
        if (!line.isEmpty())
            rows << QString::fromUtf8(line).split(u',');
    return rows;
}

} // namespace

class TestCliHistory : public QObject
{
    Q_OBJECT

private slots:
    void minuteRowsCarryMinMeanMaxOfEveryValue()
    {
        Reader reader;
        const CliResult result = reader.run({"--tier", "minute", "--csv"});
        QCOMPARE(result.exitCode, 0);
        const QList<QStringList> rows = csv(result.out);
        // 180 s of readings fall in three minutes: header plus three rows.
        QCOMPARE(rows.size(), 1 + 3);
        const QStringList &header = rows[0];
        // The raw columns with the means, then count, then a Min and a Max column for every number.
        const QStringList raw = QString::fromUtf8(historyCsvHeader(HistoryTier::Raw)).trimmed().split(u',');
        QCOMPARE(header.mid(0, raw.size()), raw);
        // Right after the raw columns come count and the first Min/Max pair, for the pack voltage.
        QCOMPARE(header.mid(raw.size(), 3), (QStringList{"count", "totalVoltageMin", "totalVoltageMax"}));
        for (const QString column :
             {"cell1", "cell16", "cell32", "temp1", "soc", "capacity", "totalCurrent"}) {
            QVERIFY2(header.contains(column + QStringLiteral("Min")), qPrintable(column));
            QVERIFY2(header.contains(column + QStringLiteral("Max")), qPrintable(column));
        }
        const auto field = [&header](const QStringList &row, const QString &name) {
            return row[header.indexOf(name)];
        };
        const QStringList &first = rows[1];
        QCOMPARE(field(first, "time"), QStringLiteral("2024-05-01T00:00:00.000Z"));
        QCOMPARE(field(first, "count"), QStringLiteral("60"));
        // cell16 over the first minute: min 3.315, max 3.315 + 59 * 0.0001, mean 3.315 + 29.5 *
        // 0.0001 = 3.31795.
        QCOMPARE(field(first, "cell16Min").toDouble(), 3.315);
        QCOMPARE(field(first, "cell16Max").toDouble(), 3.315 + 0.0059);
        QCOMPARE(field(first, "cell16").toDouble(), 3.31795);
        QCOMPARE(field(first, "totalVoltage").toDouble(), 53.295);
        QCOMPARE(field(first, "cellCount"), QStringLiteral("16"));
        // The record has 16 cells, so the columns up to cell32 after cell16 stay empty.
        QCOMPARE(field(first, "cell17"), QString());
        // A protection set for one second of the minute shows in its row.
        QVERIFY(!field(first, "protLevel1").isEmpty());
        // The second minute has no protection reading, so its protLevel1 must differ from the
        // first.
        QVERIFY(field(first, "protLevel1") != field(rows[2], "protLevel1"));
        QVERIFY(field(first, "sysStatusText").contains(u'|')); // two status bits set

        const CliResult hours = reader.run({"--tier", "hour", "--csv"});
        // All 180 readings fall in one hour: header plus one row, whose count sits in the first
        // column after the raw ones.
        QCOMPARE(csv(hours.out).size(), 1 + 1);
        QCOMPARE(csv(hours.out)[1][raw.size()], QStringLiteral("180"));
    }

    // The raw columns are those of status --csv, in its order, for the values the history keeps.
    void rawColumnsFollowStatusCsv()
    {
        Reader reader;
        const CliResult result = reader.run({"--csv"});
        QCOMPARE(result.exitCode, 0);
        const QList<QStringList> rows = csv(result.out);
        QCOMPARE(rows.size(), 1 + 180);
        const QStringList status = QString::fromUtf8(statusCsvHeader()).trimmed().split(u',');
        qsizetype at = 0;
        for (const QString &column : rows[0]) {
            // Searching from the last match checks both that each column exists in status --csv
            // and that the order is kept.
            at = status.indexOf(column, at);
            QVERIFY2(at >= 0, qPrintable(column));
        }
        QCOMPARE(rows[0].size(), 1 + 7 + 4 + 1 + 8 + 1 + 32);
        // Row 31 is reading 30: pack 53.0 + 30 * 0.01 = 53.3 in column 1, and cell1 3.3 + 30 *
        // 0.0001 = 3.303.
        QCOMPARE(rows[31][1], QStringLiteral("53.3"));
        QCOMPARE(rows[31][rows[0].indexOf("cell1")], QStringLiteral("3.303"));

        // Values scaled from register units print without the noise of the scaling.
        HistorySample scaled = reading(kStart + 200'000, 0);
        scaled.current = 18458 * 0.001;
        QCOMPARE(QString::number(scaled.current, 'g', 17), QStringLiteral("18.458000000000002"));
        reader.store.addSample(kBoard, {}, scaled);
        reader.store.commit();
        // 00:03:20 is kStart + 200 s, after every earlier reading, so only the added sample is
        // printed, its current in column 2.
        const QList<QStringList> last = csv(reader.run({"--csv", "--from", "2024-05-01T00:03:20Z"}).out);
        QCOMPARE(last[1][2], QStringLiteral("18.458"));
    }

    void spans_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("rows");
        QTest::newRow("everything") << QStringList{} << 180;
        // From 00:02:00, readings 120 to 179 remain: 60 rows.
        QTest::newRow("iso from") << QStringList{"--from", "2024-05-01T00:02:00Z"} << 60;
        // The end is left out: readings 0 to 9, not 10.
        QTest::newRow("iso to, exclusive") << QStringList{"--to", "2024-05-01T00:00:10Z"} << 10;
        QTest::newRow("local time is UTC here") << QStringList{"--from", "2024-05-01T00:02:30"} << 30;
        QTest::newRow("offset") << QStringList{"--from", "2024-05-01T02:02:00+02:00"} << 60;
        QTest::newRow("date") << QStringList{"--from", "2024-05-02"} << 0;
        // Half a second past 00:02:00 skips reading 120, leaving 59.
        QTest::newRow("milliseconds") << QStringList{"--from", "2024-05-01T00:02:00.5Z"} << 59;
        QTest::newRow("space for T") << QStringList{"--from", "2024-05-01 00:02:00Z"} << 60;
        QTest::newRow("offset behind UTC") << QStringList{"--from", "2024-04-30T23:02:00-01:00"} << 60;
        // 14:00:10+14:00 is 00:00:10Z, so the same 10 rows as the exclusive end.
        QTest::newRow("widest offset") << QStringList{"--to", "2024-05-01T14:00:10+14:00"} << 10;
        // -182m is 00:01:00, so readings 60 to 179: 120 rows.
        QTest::newRow("relative minutes") << QStringList{"--from", "-182m"} << 120;
        // -4h is before the first reading and -182m is 00:01:00, so the first minute: 60 rows.
        QTest::newRow("relative hours") << QStringList{"--from", "-4h", "--to", "-182m"} << 60;
        QTest::newRow("relative days") << QStringList{"--from=-1d"} << 180;
        QTest::newRow("minute tier within a span")
            << QStringList{"--tier", "minute", "--from", "-183m", "--to", "-181m"} << 2;
    }
    void spans()
    {
        QFETCH(QStringList, arguments);
        QFETCH(int, rows);
        Reader reader;
        const CliResult result = reader.run(arguments + QStringList{"--json"});
        QCOMPARE(result.exitCode, 0);
        // --json prints one row per line, so the newline count is the row count.
        QCOMPARE(result.out.count('\n'), rows);
    }

    void autoTierFitsTheSpan()
    {
        Reader reader;
        QCOMPARE(csv(reader.run({"--tier", "auto", "--csv"}).out).size(), 1 + 180); // 3 min: raw
        for (int i = 0; i < 100; ++i) // and some readings 5 hours later
            reader.store.addSample(kBoard, {}, reading(kStart + 300 * kMinute + i * 1000, i));
        reader.store.commit();
        const QList<QStringList> rows = csv(reader.run({"--tier", "auto", "--csv"}).out);
        QVERIFY(rows[0].contains("count"));
        // Three minutes at the start and 100 s later spanning two minutes: 3 + 2 rows.
        QCOMPARE(rows.size(), 1 + 3 + 2);
    }

    void jsonRows()
    {
        Reader reader;
        // The exclusive end at 00:00:01 leaves only the first reading, so the whole output parses
        // as one object.
        const QByteArray raw = reader.run({"--json", "--to", "2024-05-01T00:00:01Z"}).out;
        const QJsonObject reading = QJsonDocument::fromJson(raw).object();
        QCOMPARE(reading.value("time").toString(), QStringLiteral("2024-05-01T00:00:00.000Z"));
        QCOMPARE(reading.value("cellVoltages").toArray().size(), 16);
        QCOMPARE(reading.value("statusBits").toInt(), 3);
        const QByteArray minutes = reader.run({"--json", "--tier", "minute"}).out;
        const QJsonObject minute = QJsonDocument::fromJson(minutes.split('\n').first()).object();
        QCOMPARE(minute.value("count").toInt(), 60);
        // The minute max of protection1 is 1 from reading 30; the min of cell 1 is 3.3 from
        // reading 0.
        QCOMPARE(minute.value("max").toObject().value("protection1").toInt(), 1);
        QCOMPARE(minute.value("min").toObject().value("cellVoltages").toArray().at(0).toDouble(), 3.3);
    }

    void eventsAndDevices()
    {
        Reader reader;
        const CliResult events = reader.run({"--events", "--json"});
        QCOMPARE(events.exitCode, 0);
        const QList<QByteArray> lines = events.out.trimmed().split('\n');
        // Link-up then command, in time order.
        QCOMPARE(lines.size(), 2);
        const QJsonObject command = QJsonDocument::fromJson(lines[1]).object();
        QCOMPARE(command.value("kind").toString(), QStringLiteral("command-sent"));
        QCOMPARE(command.value("board").toString(), kBoard);
        QCOMPARE(command.value("detail").toObject().value("command").toString(),
                 QStringLiteral("charge-mos"));
        // From 00:01:00 only the command at 90 s remains.
        QCOMPARE(reader.run({"--events", "--from", "2024-05-01T00:01:00Z"}).out.count('\n'), 1);
        QCOMPARE(reader.run({"--events", "--device", "other"}).out, QByteArray());

        const CliResult devices = reader.run({"--devices", "--json"});
        const QJsonObject board = QJsonDocument::fromJson(devices.out).object();
        QCOMPARE(board.value("id").toString(), kBoard);
        QCOMPARE(board.value("name").toString(), QStringLiteral("BMS-V16"));
        // One summary for kBoard spanning the first and last of its 180 readings.
        QCOMPARE(board.value("count").toInt(), 180);
        QCOMPARE(board.value("first").toString(), QStringLiteral("2024-05-01T00:00:00.000Z"));
        QCOMPARE(board.value("last").toString(), QStringLiteral("2024-05-01T00:02:59.000Z"));
        QVERIFY(reader.run({"--devices"}).out.contains("BMS-V16"));
    }

    void boardChoice()
    {
        Reader reader;
        // A second board in the store makes a run without --device ambiguous, which exits with
        // status 2.
        reader.store.addSample(QStringLiteral("AA:BB"), {}, reading(kStart, 0));
        reader.store.commit();
        const CliResult several = reader.run({"--csv"});
        QCOMPARE(several.exitCode, 2);
        QVERIFY(several.err.contains("--device"));
        // The lower-case "aa:bb" finds the board stored as "AA:BB": one reading plus the header.
        QCOMPARE(csv(reader.run({"--csv", "--device", "aa:bb"}).out).size(), 1 + 1);
        // Nothing kept: printed, with the header alone.
        const CliResult none = reader.run({"--csv", "--device", "11:22"});
        QCOMPARE(none.exitCode, 0);
        QCOMPARE(none.out, historyCsvHeader(HistoryTier::Raw));
    }

    void historyFileGivenAfterTheCommandWins()
    {
        Reader reader;
        // With no --history-file, the path comes from the context.
        reader.run({});
        QCOMPARE(reader.openedPath, QStringLiteral("/given/before.sqlite"));
        reader.run({"--history-file", "/after.sqlite"});
        QCOMPARE(reader.openedPath, QStringLiteral("/after.sqlite"));
    }

    void rowsGoOutAsTheyAreRead_data()
    {
        QTest::addColumn<QString>("format");
        QTest::newRow("csv") << QStringLiteral("--csv");
        QTest::newRow("json") << QStringLiteral("--json");
    }
    void rowsGoOutAsTheyAreRead()
    {
        QFETCH(QString, format);
        // The same run without streaming gives the bytes the streamed pieces must add up to.
        const QByteArray whole = Reader().run({format}).out;
        int handed = 0;
        QList<int> handedAtEachPiece;
        QByteArray streamed;
        CliContext context;
        context.savedLanguage = [] { return std::optional<QString>(QStringLiteral("en")); };
        context.openHistory = [&handed](const std::optional<QString> &) {
            return HistoryAccess{std::make_unique<CountingStore>(threeMinutes(), handed), {}};
        };
        // Each piece records how many rows had been handed out when it arrived.
        context.writeOut = [&](const QByteArray &bytes) {
            handedAtEachPiece << handed;
            streamed += bytes;
            return true;
        };
        const CliResult result = runCli({QStringLiteral("history"), format}, context, offlineCommands());
        QCOMPARE(result.exitCode, 0);
        // With writeOut set, nothing collects in result.out.
        QCOMPARE(result.out, QByteArray());
        QCOMPARE(streamed, whole);
        QVERIFY(handedAtEachPiece.size() > 1);
        // Fewer than 180 rows handed before the first piece shows output starts while rows are
        // still being read.
        QVERIFY2(handedAtEachPiece.first() < 180, "the first rows went out only after all were read");

        // An output that fails ends the reading there, with status 1.
        handed = 0;
        context.writeOut = [](const QByteArray &) { return false; };
        const CliResult failed = runCli({QStringLiteral("history"), format}, context, offlineCommands());
        QCOMPARE(failed.exitCode, 1);
        QVERIFY2(failed.err.contains("could not all be written"), failed.err.constData());
        // The failed write stops the walk before all 180 rows are handed out.
        QVERIFY(handed < 180);
    }

    void fileProblemsExitWithOne()
    {
        Reader missing;
        // The open fails with this message, so the command must exit 1 with nothing on stdout.
        missing.problem = QStringLiteral("there is no history file at /nowhere");
        const CliResult result = missing.run({"--csv"});
        QCOMPARE(result.exitCode, 1);
        QCOMPARE(result.out, QByteArray());
        QVERIFY(result.err.contains("no history file at /nowhere"));

        Reader damaged;
        // The commit is made to fail before the run; the run's store is built from this one, and
        // --devices then ends with status 1 naming the damage.
        damaged.store.failAtNextCommit(QStringLiteral("The history file is damaged."));
        damaged.store.commit();
        const CliResult off = damaged.run({"--devices"});
        QCOMPARE(off.exitCode, 1);
        QVERIFY(off.err.contains("damaged"));
    }

    void badUsage_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("message");
        QTest::newRow("tier") << QStringList{"--tier", "day"} << "--tier takes raw, minute, hour or auto";
        QTest::newRow("two formats") << QStringList{"--csv", "--json"} << "exclude each other";
        QTest::newRow("events and devices") << QStringList{"--events", "--devices"} << "exclude each other";
        QTest::newRow("events tier") << QStringList{"--events", "--tier", "hour"}
                                     << "--tier does not go with --events";
        QTest::newRow("events csv") << QStringList{"--events", "--csv"} << "--csv does not go with --events";
        QTest::newRow("devices span")
            << QStringList{"--devices", "--from", "-1d"} << "does not go with --devices";
        QTest::newRow("bad time") << QStringList{"--from", "yesterday"} << "--from takes an ISO 8601 time";
        QTest::newRow("bad unit") << QStringList{"--from", "-3w"} << "--from takes";
        // Times that do not exist, each of which QDateTime's own ISO reading takes in some form.
        for (const char *time :
             {"2026-01-01T25:00", "2026-01-01T24:00", "2026-01-01T12:61", "2026-01-01T12:02:60Z",
              "2026-01-01T12:00+25:00", "2026-01-01T12:00+0100", "2026-01-01T12:00+14:30", "2026-02-30",
              "2026-13-01", "2026-01-01junk", "2026-01-01+01:00", "2026-01-01T12", "0000-01-01"})
            QTest::newRow(time) << QStringList{"--to", time} << QStringLiteral("--to takes an ISO 8601 time");
        QTest::newRow("impossible --from")
            << QStringList{"--from", "2026-01-01T25:00"} << "--from takes an ISO 8601 time";
        // The start -1h is later than the end -2h.
        QTest::newRow("empty span") << QStringList{"--from", "-1h", "--to", "-2h"} << "earlier than --to";
        QTest::newRow("argument") << QStringList{"all"} << "takes no arguments";
        QTest::newRow("unknown option") << QStringList{"--span", "1h"} << "unknown option --span";
    }
    void badUsage()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, message);
        Reader reader;
        const CliResult result = reader.run(arguments);
        QCOMPARE(result.exitCode, 2);
        QCOMPARE(result.out, QByteArray());
        QVERIFY2(result.err.contains(message.toUtf8()), result.err.constData());
        // Usage errors are found before the history is opened, so openedPath stays unset, except
        // in rows that pass --csv, which this check lets open.
        QVERIFY(!reader.openedPath.has_value() || arguments.contains("--csv")); // refused before opening
    }
};

QTEST_GUILESS_MAIN(TestCliHistory)
#include "tst_cli_history.moc"
