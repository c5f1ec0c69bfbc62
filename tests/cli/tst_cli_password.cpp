// ohmtrail-cli password in-process, on a real settings file, with the terminal, the environment and
// standard input stood in for.
#include "cli/password_command.h"
#include "core/storage/admin_password.h"
#include "live_rig.h"
#include "platform/settings_key_value_store.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Runs the password command in-process against one settings file. The terminal, the environment,
// standard input and both output streams are held as fields, so each test row can fill them before
// `run` and inspect them afterwards.
struct PasswordRig
{
    // The store opens the file at `path` when the rig is built, so any seeding of that file has to
    // be finished before the rig is constructed.
    explicit PasswordRig(const QString &path) : store(path) {}

    int run(const QStringList &arguments)
    {
        // Wires the command to the rig's fields. An unset `standardInput` yields a default
        // `TerminalAnswer{}`, which is how `--stdin` sees a stream with no line. Bytes written to
        // stdout and stderr are appended to `out` and `err`.
        PasswordCommandIo io{
            store,
            terminal,
            [this](const QString &name) -> std::optional<QString> {
                const auto it = environment.constFind(name);
                // An unknown name gives `std::nullopt`, so a variable that is absent differs from
                // one set to an empty value.
                return it == environment.cend() ? std::nullopt : std::optional(*it);
            },
            [this] { return standardInput ? TerminalAnswer::typed(*standardInput) : TerminalAnswer{}; },
            [this](const QByteArray &bytes) { out += bytes; },
            [this](const QByteArray &bytes) { err += bytes; }};
        return runPasswordCommand(arguments, io);
    }

    SettingsKeyValueStore store;
    ScriptedTerminal terminal;
    QHash<QString, QString> environment;
    std::optional<QString> standardInput;
    QByteArray out;
    QByteArray err;
};

} // namespace

class TstCliPassword : public QObject
{
    Q_OBJECT

private slots:
    void setsThePassword_data()
    {
        // The state of the file before the run: `""` means nothing is written, and `"<lost>"`
        // writes only the lost flag.
        QTest::addColumn<QString>("stored"); // "": never set, "<lost>": lost, else the password
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QStringList>("variables"); // NAME=VALUE
        QTest::addColumn<QStringList>("typed");     // the terminal's answers; none left: no terminal
        QTest::addColumn<QString>("standardInput"); // "<none>": holds no line
        // In these rows, 0 means saved, 1 means a wrong current password or an unusable file, and
        // 2 means rejected input or arguments.
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("saved"); // the password in force afterwards; "": still lost
        QTest::addColumn<int>("prompts");
        QTest::addColumn<QString>("message"); // on stderr, or on stdout when saved

        const QString none = QStringLiteral("<none>");
        const QString saved = QStringLiteral("the administrator password was saved to ");
        // Three prompts are answered: the current password (5274, the one in force when none was
        // ever set), then the new one, then its repeat.
        QTest::newRow("default, asked on the terminal")
            << "" << QStringList{} << QStringList{} << QStringList{"5274", "2468", "2468"} << none << 0
            << "2468" << 3 << saved;
        QTest::newRow("default, wrong on the terminal")
            << "" << QStringList{} << QStringList{} << QStringList{"0000"} << none << 1 << "5274" << 1
            << "Wrong password; the password was not changed";
        QTest::newRow("set, from the environment")
            << "1111" << QStringList{}
            << QStringList{"OHMTRAIL_ADMIN_PASSWORD=1111", "OHMTRAIL_NEW_ADMIN_PASSWORD=2468"}
            << QStringList{} << none << 0 << "2468" << 0 << saved;
        QTest::newRow("set, wrong current one in the environment")
            << "1111" << QStringList{}
            << QStringList{"OHMTRAIL_ADMIN_PASSWORD=5274", "OHMTRAIL_NEW_ADMIN_PASSWORD=2468"}
            << QStringList{} << none << 1 << "1111" << 0 << "Wrong password";
        // While the password is lost the current one is not asked, so only two prompts follow, for
        // the new password and its repeat.
        QTest::newRow("lost: no current one asked")
            << "<lost>" << QStringList{} << QStringList{} << QStringList{"2468", "2468"} << none << 0
            << "2468" << 2 << saved;
        QTest::newRow("lost: a current one in the environment is not needed")
            << "<lost>" << QStringList{"--stdin"} << QStringList{"OHMTRAIL_ADMIN_PASSWORD=5274"}
            << QStringList{} << "2468" << 0 << "2468" << 0 << saved;
        QTest::newRow("typed differently twice")
            << "" << QStringList{} << QStringList{} << QStringList{"5274", "2468", "2469"} << none << 2
            << "5274" << 3 << "the two entries differ";
        QTest::newRow("empty new password")
            << "<lost>" << QStringList{} << QStringList{"OHMTRAIL_NEW_ADMIN_PASSWORD="} << QStringList{}
            << none << 2 << "" << 0 << "the new password is empty";
        // The literal is split in two because `\x` would otherwise take the following `68` as more
        // hex digits. This way the input is 2, 4, ESC, 6, 8.
        QTest::newRow("control character in the new password")
            << "" << QStringList{"--stdin"} << QStringList{"OHMTRAIL_ADMIN_PASSWORD=5274"} << QStringList{}
            << "24\x1b"
               "68"
            << 2 << "5274" << 0 << "control characters";
        QTest::newRow("both sources of the new password")
            << "" << QStringList{"--stdin"}
            << QStringList{"OHMTRAIL_ADMIN_PASSWORD=5274", "OHMTRAIL_NEW_ADMIN_PASSWORD=2468"}
            << QStringList{} << "2468" << 2 << "5274" << 0 << "not both";
        QTest::newRow("--stdin without a line")
            << "" << QStringList{"--stdin"} << QStringList{"OHMTRAIL_ADMIN_PASSWORD=5274"} << QStringList{}
            << none << 2 << "5274" << 0 << "holds no line";
        // The queue holds no answers, so the one prompt still counted is the one that finds no
        // terminal to answer it.
        QTest::newRow("no terminal, nothing given")
            << "1111" << QStringList{} << QStringList{} << QStringList{} << none << 2 << "1111" << 1
            << "set OHMTRAIL_ADMIN_PASSWORD or run on a terminal";
        // A bare positional password is refused with status 2, and the stored default stays in
        // force.
        QTest::newRow("a password on the command line")
            << "" << QStringList{"2468"} << QStringList{} << QStringList{} << none << 2 << "5274" << 0
            << "never taken from the command line";
    }
    void setsThePassword()
    {
        QFETCH(QString, stored);
        QFETCH(QStringList, arguments);
        QFETCH(QStringList, variables);
        QFETCH(QStringList, typed);
        QFETCH(QString, standardInput);
        QFETCH(int, status);
        QFETCH(QString, saved);
        QFETCH(int, prompts);
        QFETCH(QString, message);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("Ohmtrail.conf"));
        {
            SettingsKeyValueStore store(path);
            if (stored == QLatin1String("<lost>"))
                store.setValue(QString::fromLatin1(kAdminPasswordLostKey), QStringLiteral("true"));
            else if (!stored.isEmpty())
                store.setValue(QString::fromLatin1(kAdminPasswordKey), stored);
        }
        PasswordRig rig(path);
        for (const QString &variable : variables)
            rig.environment.insert(variable.section(u'=', 0, 0), variable.section(u'=', 1));
        for (const QString &line : typed)
            rig.terminal.answers.enqueue(TerminalAnswer::typed(line));
        if (standardInput != QLatin1String("<none>"))
            rig.standardInput = standardInput;

        QCOMPARE(rig.run(arguments), status);
        QCOMPARE(rig.terminal.prompts.size(), prompts);
        // The message is looked for on stdout after success and on stderr otherwise. Both streams
        // are printed if the check fails.
        QVERIFY2((status == 0 ? rig.out : rig.err).contains(message.toUtf8()),
                 (rig.out + rig.err).constData());
        if (status != 0)
            QVERIFY(rig.out.isEmpty());
        // What the next run finds in the file.
        SettingsKeyValueStore reopened(path);
        const AdminPassword after = readAdminPassword(reopened);
        // An empty `saved` means the run must leave the password still lost, with no value that
        // unlocks.
        if (saved.isEmpty())
            QCOMPARE(int(after.state), int(AdminPassword::State::Lost));
        else
            QVERIFY2(after.unlocks(saved), qPrintable(after.value));
        // Neither password used in the rows may be echoed on either stream, whatever the outcome.
        for (const QString &secret : {QStringLiteral("2468"), QStringLiteral("1111")})
            QVERIFY2(!rig.out.contains(secret.toUtf8()) && !rig.err.contains(secret.toUtf8()),
                     qPrintable(secret));
    }

    // A settings file that could not be read is never written over: nothing is asked, status 1.
    void unreadableFileIsNotWritten()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("Ohmtrail.conf"));
        // A directory at the settings path makes the file impossible to read as a regular file.
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("Ohmtrail.conf")));
        PasswordRig rig(path);
        // Both the environment and the terminal offer a new password. The run could therefore go
        // on if the file were not checked before anything is asked.
        rig.environment.insert(QStringLiteral("OHMTRAIL_NEW_ADMIN_PASSWORD"), QStringLiteral("2468"));
        rig.terminal.answers.enqueue(TerminalAnswer::typed(QStringLiteral("2468")));
        QCOMPARE(rig.run({}), 1);
        QVERIFY2(rig.err.contains(path.toUtf8()) && rig.err.contains("readable regular file"),
                 rig.err.constData());
        // No prompt shows that the file is checked before the terminal is used.
        QVERIFY(rig.terminal.prompts.isEmpty());
        // The directory is still there, so nothing replaced it with a settings file.
        QVERIFY(QFileInfo(path).isDir());
    }
};

QTEST_GUILESS_MAIN(TstCliPassword)
#include "tst_cli_password.moc"
