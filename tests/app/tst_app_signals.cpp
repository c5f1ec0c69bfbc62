#include <QElapsedTimer>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>
#include <csignal>

// The window as a session manager or a service ends it: the real program on the offscreen platform and
// the simulated board, with its history in a file.
class TestAppSignals : public QObject
{
    Q_OBJECT

private slots:
    // Each signal to end quits the window cleanly, and the readings and events not committed yet go
    // into the history first.
    void endingSignalCommitsTheLastBatch_data()
    {
        QTest::addColumn<int>("signalNumber");
        QTest::newRow("SIGTERM") << int(SIGTERM);
        QTest::newRow("SIGINT") << int(SIGINT);
        QTest::newRow("SIGHUP") << int(SIGHUP);
    }

    void endingSignalCommitsTheLastBatch()
    {
        QFETCH(int, signalNumber);
        QTemporaryDir home;
        const QString file = home.filePath(QStringLiteral("history.sqlite"));
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("HOME"), home.path());
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
        environment.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        QProcess app;
        app.setProcessEnvironment(environment);
        app.start(QStringLiteral(OHMTRAIL_APP_PATH),
                  {QStringLiteral("--simulate"), QStringLiteral("--renderer"), QStringLiteral("software"),
                   QStringLiteral("--history-file"), file});
        QVERIFY(app.waitForStarted());
        // The link is up a moment after the start, well before the first commit 5 s after it.
        QByteArray err;
        QElapsedTimer waited;
        waited.start();
        while (!err.contains("[BLE] connect success") && waited.elapsed() < 30'000 &&
               app.state() == QProcess::Running) {
            app.waitForReadyRead(500);
            err += app.readAllStandardError();
        }
        QVERIFY2(err.contains("[BLE] connect success"), err.constData());
        QCOMPARE(::kill(pid_t(app.processId()), signalNumber), 0);
        QVERIFY(app.waitForFinished(30'000));
        QCOMPARE(app.exitStatus(), QProcess::NormalExit);
        QCOMPARE(app.exitCode(), 0);

        qint64 linkUps = -1;
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("check"));
            db.setDatabaseName(file);
            QVERIFY(db.open());
            QSqlQuery q(db);
            if (q.exec(QStringLiteral("SELECT count(*) FROM events WHERE kind = 'link-up'")) && q.next())
                linkUps = q.value(0).toLongLong();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("check"));
        QCOMPARE(linkUps, qint64(1));
    }
};

QTEST_GUILESS_MAIN(TestAppSignals)
#include "tst_app_signals.moc"
