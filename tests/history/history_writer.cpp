// Writes history for the tests that need a separate process.
//
//   history_writer record FILE BATCH   records readings of board "kill-test" one millisecond apart in
//                                      virtual time, committing every BATCH readings and thinning as it
//                                      goes, until killed. After each commit it prints the number of
//                                      readings committed in this run. It continues from the count the
//                                      file already holds.
//   history_writer probe FILE          opens FILE, commits one reading and prints "on" or "off: <problem>"
//                                      (in English).
//   history_writer hold FILE           writes one reading of board "hold" to FILE in a transaction that it
//                                      keeps open, prints "held", and ends it without committing once its
//                                      standard input closes: a recorder in the middle of a write.
//   history_writer write FILE BOARD N  waits for a line on stdin, then opens FILE and records N readings of
//                                      BOARD one second apart, committing every 10 (a commit that finds the
//                                      file locked is tried again); prints "kept K lost L" or the problem.
//
// As root, --as-nobody first drops to user and group 65534, so that file permissions apply.
#include "core/l10n/strings.h"
#include "history_fixture.h"
#include "platform/sqlite_history_store.h"

#include <QCoreApplication>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTextStream>
#include <cstdio>
#include <grp.h>
#include <unistd.h>

namespace {

int record(const QString &file, int batch)
{
    // Short spans, so that thinning deletes while readings arrive.
    SqliteHistoryStore store(file, {.rawMs = 2'000, .minuteMs = 240'000});
    store.setThinStepRows(300);
    if (!store.isEnabled()) {
        std::fprintf(stderr, "%s\n", qPrintable(store.problem()));
        return 1;
    }
    const QList<HistoryBoard> boards = store.boards();
    qint64 index = boards.isEmpty() ? 0 : boards.first().count;
    for (qint64 committed = 0;;) {
        for (int i = 0; i < batch; ++i, ++index)
            store.addSample(QStringLiteral("kill-test"), QStringLiteral("Kill test"),
                            historyFixtureSample(index, index));
        store.commit();
        if (!store.isEnabled()) {
            std::fprintf(stderr, "%s\n", qPrintable(store.problem()));
            return 1;
        }
        committed += batch;
        std::printf("%lld\n", committed);
        std::fflush(stdout);
        if (committed % (batch * 4) == 0)
            store.thinStep(index);
    }
}

int probe(const QString &file)
{
    S::setLocale(QStringLiteral("en"));
    SqliteHistoryStore store(file);
    store.addSample(QStringLiteral("probe"), QString(), historyFixtureSample(0, 0));
    store.commit();
    QTextStream(stdout) << (store.isEnabled() ? QStringLiteral("on")
                                              : QStringLiteral("off: ") + store.problem())
                        << '\n';
    return 0;
}

int hold(const QString &file)
{
    {
        SqliteHistoryStore store(file); // a history of the current version, in WAL mode
        if (!store.isEnabled()) {
            std::fprintf(stderr, "%s\n", qPrintable(store.problem()));
            return 1;
        }
    }
    const QString name = QStringLiteral("hold");
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(file);
        QSqlQuery q(db);
        if (!db.open() || !q.exec(QStringLiteral("BEGIN IMMEDIATE")) ||
            !q.exec(QStringLiteral("INSERT INTO boards(ident, name, count) VALUES('hold', 'Hold', 1)"))) {
            std::fprintf(stderr, "cannot hold %s: %s\n", qPrintable(file), qPrintable(q.lastError().text()));
            return 1;
        }
        std::printf("held\n");
        std::fflush(stdout);
        while (std::fgetc(stdin) != EOF) {
        }
        q.exec(QStringLiteral("ROLLBACK"));
    }
    QSqlDatabase::removeDatabase(name);
    return 0;
}

int writeReadings(const QString &file, const QString &board, int count)
{
    S::setLocale(QStringLiteral("en"));
    // Started by a line on stdin, so that two writers open the file at the same moment.
    char go[8];
    if (!std::fgets(go, sizeof go, stdin))
        return 2;
    SqliteHistoryStore store(file);
    for (int i = 0; i < count && store.isEnabled(); ++i) {
        store.addSample(board, board, historyFixtureSample(qint64(i) * 1000, i));
        if (i % 10 == 9)
            store.commit();
    }
    while (!store.commit()) {
    }
    if (!store.isEnabled()) {
        std::printf("off: %s\n", qPrintable(store.problem()));
        return 1;
    }
    const HistoryTally tally = store.tally();
    std::printf("kept %lld lost %lld\n", tally.kept, tally.lost);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    if (args.removeAll(QStringLiteral("--as-nobody")) && geteuid() == 0) {
        if (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0) {
            std::perror("dropping to nobody");
            return 2;
        }
    }
    if (args.size() == 3 && args[0] == QLatin1String("record"))
        return record(args[1], args[2].toInt());
    if (args.size() == 2 && args[0] == QLatin1String("probe"))
        return probe(args[1]);
    if (args.size() == 2 && args[0] == QLatin1String("hold"))
        return hold(args[1]);
    if (args.size() == 4 && args[0] == QLatin1String("write"))
        return writeReadings(args[1], args[2], args[3].toInt());
    std::fprintf(stderr,
                 "usage: history_writer record FILE BATCH | probe FILE | hold FILE | write FILE BOARD N "
                 "[--as-nobody]\n");
    return 2;
}
