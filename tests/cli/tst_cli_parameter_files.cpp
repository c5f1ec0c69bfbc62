// params --json, diff, restore and set against the simulated board, with and without its faults, on
// virtual time: what they print and the exit statuses scripts rely on.
#include "cli/live_commands.h"
#include "core/modbus/modbus_cmd.h"
#include "core/models/bms_parameters.h"
#include "core/storage/admin_password.h"
#include "live_rig.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

namespace {

const QString kBoard = LiveRig::kBoardId;

// Returns default options when `fault` is empty, so the rig is the sound board; otherwise the
// fault list holds just that one fault.
SimulationOptions withFault(std::optional<SimulationFault> fault)
{
    SimulationOptions options;
    if (fault)
        options.faults = {*fault};
    return options;
}

// A rig whose admin password comes from the environment, as in a script.
struct ScriptRig : LiveRig
{
    // The password is read from the environment, so no prompt is needed for it. Restore and set
    // with this value pass the password check in these tests, while `0000` below is refused as
    // wrong.
    explicit ScriptRig(std::optional<SimulationFault> fault = std::nullopt) : LiveRig(withFault(fault))
    {
        environment.insert(QStringLiteral("OHMTRAIL_ADMIN_PASSWORD"), QStringLiteral("5274"));
    }
};

// The board's block as a parameter file, with `changes` applied to the file.
QString saveBackup(QTemporaryDir &dir, const QString &name, const QList<std::pair<int, int>> &changes = {})
{
    // A fresh rig reads the untouched board, so the saved file matches it exactly apart from
    // `changes`. Any failure returns an empty path, which callers check with `isEmpty()`.
    LiveRig rig;
    if (rig.run(paramsCommand(), {"--device", kBoard, "--json", "--lang", "en"}) != 0)
        return {};
    QJsonObject document = QJsonDocument::fromJson(rig.out).object();
    QJsonArray registers = document.value("registers").toArray();
    // Each pair is (parameter index, raw register value). For example, {14, 3600} turns a board
    // value of 3650, shown as 3.650 V, into 3.600 V in the file. Only the `registers` array is
    // edited; the `parameters` texts stay as they were read.
    for (const auto &[index, value] : changes)
        registers[index] = value;
    // `toArray()` returned a copy, so the edited array must be put back or the file would still
    // hold the board's values.
    document.insert("registers", registers);
    const QString path = dir.filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return {};
    file.write(QJsonDocument(document).toJson());
    return path;
}

} // namespace

class TstCliParameterFiles : public QObject
{
    Q_OBJECT

private slots:
    void paramsJsonIsABackupDocument()
    {
        LiveRig rig;
        QCOMPARE(rig.run(paramsCommand(), {"--device", kBoard, "--json", "--lang", "en"}), 0);
        // Exactly one newline, at the end: the document is printed as a single line that a script
        // can read line by line.
        QVERIFY(rig.out.endsWith('\n') && rig.out.count('\n') == 1);
        const QJsonObject document = QJsonDocument::fromJson(rig.out).object();
        QCOMPARE(document.value("format").toString(), QStringLiteral("ohmtrail-parameters"));
        QCOMPARE(document.value("version").toInt(), 1);
        QCOMPARE(document.value("device").toObject().value("id").toString(), kBoard);
        QVERIFY(!document.value("bmsSerial").toString().isEmpty());
        QVERIFY(!document.value("packSerial").toString().isEmpty());
        QVERIFY(!document.value("time").toString().isEmpty());
        const QJsonArray registers = document.value("registers").toArray();
        // One raw value for each parameter index, 0 through 76.
        QCOMPARE(registers.size(), 77);
        // The file keeps the raw register value, while `parameters` carries its formatted text,
        // name, unit and category.
        QCOMPARE(registers.at(14).toInt(), int(rig.central.bms().parameterRegisters().at(14)));
        const QJsonObject threshold = document.value("parameters").toArray().at(14).toObject();
        QCOMPARE(threshold.value("name").toString(), QStringLiteral("Cell OV Threshold"));
        QCOMPARE(threshold.value("text").toString(), QStringLiteral("3.650"));
        QCOMPARE(threshold.value("unit").toString(), QStringLiteral("V"));
        QCOMPARE(threshold.value("category").toString(), QStringLiteral("Cell Voltage Protection"));
    }

    void diffExitStatuses()
    {
        QTemporaryDir dir;
        const QString same = saveBackup(dir, QStringLiteral("same.json"));
        // The file differs from the board at two indices, so diff must report exactly those two.
        const QString other = saveBackup(dir, QStringLiteral("other.json"), {{14, 3600}, {42, 80}});
        QVERIFY(!same.isEmpty() && !other.isEmpty());
        {
            LiveRig rig;
            QCOMPARE(rig.run(diffCommand(), {"--device", kBoard, "--lang", "en", same}), 0);
            // An identical file gives status 0 and no output at all.
            QCOMPARE(rig.out, QByteArray());
        }
        {
            LiveRig rig;
            QCOMPARE(rig.run(diffCommand(), {"--device", kBoard, "--lang", "en", other}), 1);
            const QStringList lines = QString::fromUtf8(rig.out).split(u'\n', Qt::SkipEmptyParts);
            // One line before the two differences, which is not checked here. Each difference line
            // lists index, name, board value, file value and unit, in index order.
            QCOMPARE(lines.size(), 3);
            QCOMPARE(lines[1].simplified(), QStringLiteral("14 Cell OV Threshold 3.650 3.600 V"));
            QCOMPARE(lines[2].simplified(), QStringLiteral("42 MOS OT Threshold 85 80 °C"));
            // Diff only reads: the board keeps its value of 3650.
            QCOMPARE(rig.central.bms().parameterRegisters().at(14), std::uint16_t(3650)); // nothing written
        }
        QFile broken(dir.filePath(QStringLiteral("broken.json")));
        QVERIFY(broken.open(QIODevice::WriteOnly));
        // A well-formed header, but only two registers instead of 77.
        broken.write("{\"format\": \"ohmtrail-parameters\", \"version\": 1, \"registers\": [1, 2]}");
        broken.close();
        // Four cases of bad input: a short file, a missing file, no file, and two files. Each must
        // give status 2 and send no request, so the input is checked before the link is used.
        for (const QStringList &arguments :
             {QStringList{broken.fileName()}, QStringList{dir.filePath("missing.json")}, QStringList{},
              QStringList{same, other}}) {
            LiveRig rig;
            QCOMPARE(rig.run(diffCommand(), QStringList{"--device", kBoard} + arguments), 2);
            QVERIFY(rig.requests.isEmpty());
        }
    }

    void restoreWritesOnlyWhatDiffersAndVerifies()
    {
        QTemporaryDir dir;
        const QString backup = saveBackup(dir, QStringLiteral("pack.json"), {{14, 3600}});
        ScriptRig rig;
        // The answer is queued before the run, so the single confirmation prompt reads "y".
        rig.terminal.answers.enqueue(TerminalAnswer::typed(QStringLiteral("y")));
        QCOMPARE(rig.run(restoreCommand(), {"--device", kBoard, "--lang", "en", backup}), 0);
        QCOMPARE(rig.terminal.prompts.size(), 1);
        QVERIFY(rig.out.contains("Cell OV Threshold"));
        QVERIFY(rig.out.contains("written and verified"));
        QCOMPARE(rig.central.bms().parameterRegisters().at(14), std::uint16_t(3600));

        // Now nothing differs: nothing is asked or written.
        const qsizetype sent = rig.requests.size();
        // The same rig is reused, so the board now already holds 3600 and the file matches it.
        QCOMPARE(rig.run(restoreCommand(), {"--device", kBoard, "--lang", "en", backup}), 0);
        QCOMPARE(rig.terminal.prompts.size(), 1);
        QVERIFY(rig.out.contains("nothing was written"));
        // Only requests from the second run are scanned, starting at the count saved before it.
        // None of them may start with this prefix.
        for (qsizetype i = sent; i < rig.requests.size(); ++i)
            QVERIFY(!rig.requests[i].frame.startsWith(QByteArray::fromHex("FE101100")));
    }

    void restoreAsksUnlessYes()
    {
        QTemporaryDir dir;
        const QString backup = saveBackup(dir, QStringLiteral("pack.json"), {{14, 3600}});
        {
            ScriptRig rig; // no terminal, no --yes
            // With no queued answer and no `--yes`, restore stops with status 1 and says `--yes`
            // is needed. The board keeps 3650.
            QCOMPARE(rig.run(restoreCommand(), {"--device", kBoard, backup}), 1);
            QVERIFY(rig.err.contains("--yes"));
            QCOMPARE(rig.central.bms().parameterRegisters().at(14), std::uint16_t(3650));
        }
        {
            ScriptRig rig;
            rig.terminal.answers.enqueue(TerminalAnswer::typed(QStringLiteral("n")));
            // Declining the prompt is also status 1, and nothing is written.
            QCOMPARE(rig.run(restoreCommand(), {"--device", kBoard, backup}), 1);
            QCOMPARE(rig.central.bms().parameterRegisters().at(14), std::uint16_t(3650));
        }
        {
            LiveRig rig; // --yes, but no password: refused before the link
            // A plain LiveRig has no password in its environment, so restore refuses without
            // sending any request.
            QCOMPARE(rig.run(restoreCommand(), {"--device", kBoard, "--yes", backup}), 1);
            QVERIFY(rig.requests.isEmpty());
        }
        {
            // A wrong password is bad input (2), told apart from a failed link (1).
            LiveRig rig;
            rig.environment.insert(QStringLiteral("OHMTRAIL_ADMIN_PASSWORD"), QStringLiteral("0000"));
            QCOMPARE(rig.run(restoreCommand(), {"--device", kBoard, "--yes", backup}), 2);
            QVERIFY2(rig.err.contains("Wrong password; nothing was written"), rig.err.constData());
            QVERIFY(rig.requests.isEmpty());
        }
        {
            // The saved password was lost: the factory default does not stand in for it.
            ScriptRig rig;
            // The store marks the saved password as lost. Restore then fails with status 1, points
            // to the password command, and sends nothing.
            rig.store.setValue(QString::fromLatin1(kAdminPasswordLostKey), QStringLiteral("true"));
            QCOMPARE(rig.run(restoreCommand(), {"--device", kBoard, "--yes", backup}), 1);
            QVERIFY2(rig.err.contains("could not be read") && rig.err.contains("ohmtrail-cli password"),
                     rig.err.constData());
            QVERIFY(rig.requests.isEmpty());
        }
    }

    // Each misbehaviour of the board ends with the status that tells it, never with success.
    void faultsAreReportedTruthfully_data()
    {
        // An int column with -1 for "no fault", because the test converts it back to an optional
        // fault.
        QTest::addColumn<int>("fault"); // -1: none
        QTest::addColumn<QStringList>("extra");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("message");
        // An empty message always matches `contains`, so rows with an empty message check only the
        // status and the success texts. Status 3 marks a write the board did not keep; status 1
        // marks a link that does not answer.
        QTest::newRow("sound board") << -1 << QStringList() << 0 << "";
        QTest::newRow("refused") << int(SimulationFault::WriteRefused) << QStringList() << 3
                                 << "the board refused the write (Modbus exception 0x04)";
        QTest::newRow("ignores one") << int(SimulationFault::WriteIgnoresOne) << QStringList() << 3
                                     << "[14] Cell OV Threshold: sent 3.600 V, held 3.650 V";
        // Reverting passes when nothing rechecks: the read-back right after the write still sees
        // the new value. Only the row below, with `--recheck 5`, catches the change.
        QTest::newRow("reverts, not rechecked")
            << int(SimulationFault::WriteReverts) << QStringList() << 0 << "";
        QTest::newRow("reverts, rechecked")
            << int(SimulationFault::WriteReverts) << QStringList{"--recheck", "5"} << 3
            << "after 5 s the board changed back:\n  [14] Cell OV Threshold: "
               "written 3.600 V, now 3.650 V";
        QTest::newRow("sound board, rechecked") << -1 << QStringList{"--recheck", "5"} << 0 << "";
        QTest::newRow("notifications refused")
            << int(SimulationFault::NotificationsRefused) << QStringList() << 1 << "not answering";
    }

    void faultsAreReportedTruthfully()
    {
        QFETCH(int, fault);
        QFETCH(QStringList, extra);
        QFETCH(int, status);
        QFETCH(QString, message);
        std::optional<SimulationFault> simulated;
        // -1 stays `nullopt`, so ScriptRig builds a sound board.
        if (fault >= 0)
            simulated = SimulationFault(fault);
        {
            ScriptRig rig(simulated);
            // Set takes values in display units: 14=3.6 means 3.600 V, the same as raw 3600 in the
            // restore file below.
            QCOMPARE(rig.run(setCommand(), QStringList{"--device", kBoard, "--lang", "en"} + extra +
                                               QStringList{"14=3.6", "16=3.35"}),
                     status);
            QVERIFY2(rig.err.contains(message.toUtf8()), rig.err.constData());
            // Claimed only when it holds, also when a recheck comes after the read-back.
            QCOMPARE(rig.out.contains("written and verified"), status == 0);
            // "still held" may appear only on success, and only when a recheck was asked for.
            QCOMPARE(rig.out.contains("still held after 5 s"), status == 0 && !extra.isEmpty());
        }
        {
            QTemporaryDir dir;
            // The same two changes as the set call, so both commands send the same writes and must
            // end with the same status and message.
            const QString backup = saveBackup(dir, QStringLiteral("pack.json"), {{14, 3600}, {16, 3350}});
            ScriptRig rig(simulated);
            QCOMPARE(rig.run(restoreCommand(), QStringList{"--device", kBoard, "--lang", "en", "--yes"} +
                                                   extra + QStringList{backup}),
                     status);
            QVERIFY2(rig.err.contains(message.toUtf8()), rig.err.constData());
            QCOMPARE(rig.out.contains("written and verified"), status == 0);
        }
    }
};

QTEST_GUILESS_MAIN(TstCliParameterFiles)
#include "tst_cli_parameter_files.moc"
