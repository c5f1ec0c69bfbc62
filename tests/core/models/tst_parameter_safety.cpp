/*
 * Tests the guards around writing parameters back to a BMS. It covers the changes between two
 * register blocks, release values on the wrong side of their thresholds, the JSON backup format
 * and its refusals, the board check by serial numbers, and parsing of the device's answer to a
 * write. Helpers build a block with every release on its proper side, a backup around that block,
 * and frames with a CRC appended. Refusal tests check that the error message names the cause, and
 * file refusals are checked in both English and Chinese.
 */
#include "core/l10n/strings.h"
#include "core/modbus/crc16.h"
#include "core/modbus/modbus_cmd.h"
#include "core/modbus/write_answer.h"
#include "core/models/bms_parameters.h"
#include "core/models/parameter_backup.h"
#include "core/models/parameter_changes.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>
#include <sys/stat.h>

namespace {

// A block whose every release lies on the right side of its threshold.
QList<std::uint16_t> soundBlock()
{
    QList<std::uint16_t> block(BmsParameters::kCount, 0);
    const QList<std::pair<int, int>> pairs = {
        {6, 5840},  {8, 5440},  {10, 4480}, {12, 4960}, {14, 3650}, {16, 3400}, {18, 2800}, {20, 3100},
        {22, 2500}, {24, 2900}, {42, 85},   {44, 70},   {46, 65},   {48, 55},   {50, 55},   {52, 50},
        {54, 60},   {56, 55},   {58, 0},    {60, 5},    {62, 0},    {64, 3}};
    for (const auto &[index, value] : pairs)
        block[index] = std::uint16_t(value);
    return block;
}

// Appends the CRC low byte first, then the high byte, so the frame passes the CRC check in
// WriteAnswer::parse.
QByteArray withCrc(QByteArray frame)
{
    const std::uint16_t crc = crc16(frame);
    return frame.append(char(crc & 0xFF)).append(char(crc >> 8));
}

ParameterBackup sampleBackup()
{
    ParameterBackup backup;
    backup.time = QDateTime(QDate(2026, 12, 16), QTime(21, 30), Qt::UTC);
    backup.programVersion = QStringLiteral("0.1.0");
    backup.deviceId = QStringLiteral("C0:FF:EE:00:00:01");
    backup.deviceName = QStringLiteral("BMS-V16");
    backup.bmsSerial = QStringLiteral("OT16S-1");
    backup.packSerial = QStringLiteral("LFP-1");
    backup.registers = soundBlock();
    // With register 1 at 65535, a round trip also carries the top of the unsigned range.
    backup.registers[1] = 65535;
    return backup;
}

} // namespace

class TstParameterSafety : public QObject
{
    Q_OBJECT

private slots:
    void init() { S::setLocale(QStringLiteral("en")); }

    // Only indices whose values differ appear, each as index, old value and new value, in index
    // order. Identical blocks give an empty list.
    void changesListOnlyWhatDiffers()
    {
        QList<std::uint16_t> to = soundBlock();
        to[14] = 3600;
        to[76] = 9;
        QCOMPARE(parameterChanges(soundBlock(), to), (QList<ParameterChange>{{14, 3650, 3600}, {76, 0, 9}}));
        QVERIFY(parameterChanges(soundBlock(), soundBlock()).isEmpty());
    }

    // Each row changes one register of the sound block and lists the thresholds that the conflicts
    // name. A release conflicts unless it lies strictly on its side, so a cell OV release of 3650
    // that equals its threshold counts. The conflict names the threshold even when the threshold
    // itself was moved, as when pack OV at 5400 falls under its 5440 release.
    void releaseConflicts_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<int>("value");
        QTest::addColumn<QList<int>>("conflicting"); // the thresholds named
        QTest::newRow("sound block") << 0 << 0 << QList<int>{};
        QTest::newRow("cell OV release above threshold") << 16 << 3700 << QList<int>{14};
        QTest::newRow("cell OV release equal to threshold") << 16 << 3650 << QList<int>{14};
        QTest::newRow("cell UV release below threshold") << 20 << 2700 << QList<int>{18};
        QTest::newRow("pack OV threshold under its release") << 6 << 5400 << QList<int>{6};
        QTest::newRow("MOS OT release above threshold") << 44 << 90 << QList<int>{42};
        // Temperatures are signed: -5 °C (0xFFFB) is below a 0 °C threshold, not 65531 above it.
        QTest::newRow("charge UT release at -5 °C") << 60 << 0xFFFB << QList<int>{58};
        // At -20 °C the discharge UT threshold is below its 3 °C release, so nothing conflicts.
        // Read as unsigned, 65516 would have looked far above the release.
        QTest::newRow("discharge UT threshold at -20 °C") << 62 << 0xFFEC << QList<int>{};
    }

    void releaseConflicts()
    {
        QFETCH(int, index);
        QFETCH(int, value);
        QFETCH(QList<int>, conflicting);
        QList<std::uint16_t> block = soundBlock();
        // Index 0 marks the row that leaves the block unchanged.
        if (index > 0)
            block[index] = std::uint16_t(value);
        QList<int> thresholds;
        for (const ReleaseConflict &conflict : ::releaseConflicts(block))
            thresholds << conflict.threshold;
        QCOMPARE(thresholds, conflicting);
    }

    // Values are shown through each parameter's scale and decimals: 2700 and 2800 at scale 1000
    // become 2.700 V and 2.800 V.
    void conflictIsDescribedWithNamesValuesAndUnits()
    {
        QList<std::uint16_t> block = soundBlock();
        block[20] = 2700;
        const QList<ReleaseConflict> conflicts = ::releaseConflicts(block);
        QCOMPARE(conflicts.size(), 1);
        QCOMPARE(describeConflict(conflicts.first(), block, S::en()),
                 QStringLiteral("Cell UV Release (2.700 V) should be above Cell UV Threshold (2.800 V)"));
    }

    // The JSON carries a format tag, version 1, a UTC ISO time ending in Z, and a parameters array
    // whose entry 14 holds the name, formatted text and unit. Reading the document back must
    // restore the registers, time, device id and both serials.
    void backupRoundTrips()
    {
        const ParameterBackup saved = sampleBackup();
        const QJsonObject json = saved.toJson();
        QCOMPARE(json.value("format").toString(), QStringLiteral("ohmtrail-parameters"));
        QCOMPARE(json.value("version").toInt(), 1);
        QCOMPARE(json.value("time").toString(), QStringLiteral("2026-12-16T21:30:00Z"));
        const QJsonObject parameter = json.value("parameters").toArray().at(14).toObject();
        QCOMPARE(parameter.value("name").toString(), QStringLiteral("Cell OV Threshold"));
        QCOMPARE(parameter.value("text").toString(), QStringLiteral("3.650"));
        QCOMPARE(parameter.value("unit").toString(), QStringLiteral("V"));

        const ParameterBackupRead read =
            readParameterBackup(saved.toDocument(), QStringLiteral("f.json"), S::en());
        QVERIFY2(read.backup, qPrintable(read.error));
        QCOMPARE(read.backup->registers, saved.registers);
        QCOMPARE(read.backup->time, saved.time);
        QCOMPARE(read.backup->deviceId, saved.deviceId);
        QCOMPARE(read.backup->bmsSerial, saved.bmsSerial);
        QCOMPARE(read.backup->packSerial, saved.packSerial);
    }

    // Each row starts from a valid backup and changes one thing. The with lambda replaces a key in
    // a copy of the JSON object, and withRegister replaces one entry of the registers array. For
    // registers, the reason names the index and shows the bad value as JSON writes it, so text is
    // quoted. A missing version prints as ?, and missing registers count as 0 values.
    void badBackupsAreRefusedWithTheReason_data()
    {
        QTest::addColumn<QByteArray>("document");
        QTest::addColumn<QString>("reason");
        QJsonObject good = sampleBackup().toJson();
        const auto with = [&good](const char *key, const QJsonValue &value) {
            QJsonObject changed = good;
            changed.insert(QLatin1String(key), value);
            return QJsonDocument(changed).toJson();
        };
        const auto withRegister = [&good, &with](int index, const QJsonValue &value) {
            QJsonArray values = good.value("registers").toArray();
            values[index] = value;
            return with("registers", values);
        };
        QJsonArray short76 = good.value("registers").toArray();
        short76.removeLast();
        QTest::newRow("not JSON") << QByteArray("{\"format\": ") << "f.json is not a JSON document";
        QTest::newRow("a list") << QByteArray("[1, 2]") << "f.json is not an Ohmtrail parameter file";
        QTest::newRow("other format") << with("format", "x") << "f.json is not an Ohmtrail parameter file";
        QTest::newRow("newer version")
            << with("version", 2) << "f.json has version 2; this program reads version 1";
        QTest::newRow("no version") << with("version", QJsonValue()) << "f.json has version ?";
        QTest::newRow("76 values") << with("registers", short76)
                                   << "f.json holds 76 register values instead of 77";
        QTest::newRow("no values") << with("registers", QJsonValue()) << "holds 0 register values";
        QTest::newRow("65536") << withRegister(5, 65536)
                               << "f.json: register 5 holds 65536, outside 0..65535";
        QTest::newRow("negative") << withRegister(0, -1) << "register 0 holds -1";
        QTest::newRow("fraction") << withRegister(9, 1.5) << "register 9 holds 1.5";
        QTest::newRow("text") << withRegister(76, "12") << "register 76 holds \"12\"";
    }

    void badBackupsAreRefusedWithTheReason()
    {
        QFETCH(QByteArray, document);
        QFETCH(QString, reason);
        const ParameterBackupRead read = readParameterBackup(document, QStringLiteral("f.json"), S::en());
        QVERIFY(!read.backup);
        // Only containment is checked, so each row fixes just the part of the message that names
        // the cause.
        QVERIFY2(read.error.contains(reason), qPrintable(read.error));
    }

    // A backup named by the user (diff, restore, the window's "Load from file...") is read only when it is
    // a regular file of at most 1 MB: a device would be read without end, a FIFO would wait for ever.
    void backupFilesRefusedUnread_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("english"); // empty: read
        QTest::addColumn<QString>("chinese");
        QTest::newRow("saved file") << "good"
                                    << ""
                                    << "";
        QTest::newRow("device") << "/dev/zero"
                                << "is not a regular file"
                                << "不是普通文件";
        QTest::newRow("FIFO without a writer") << "fifo"
                                               << "is not a regular file"
                                               << "不是普通文件";
        QTest::newRow("directory") << "dir"
                                   << "is not a regular file"
                                   << "不是普通文件";
        QTest::newRow("over 1 MB") << "large"
                                   << "is larger than 1 MB"
                                   << "大于 1 MB";
        QTest::newRow("missing") << "missing"
                                 << "Cannot read"
                                 << "无法读取";
    }

    // Paths starting with / are used as they are; the others go into a temporary directory that is
    // removed when the test ends. The good and large files are written and the FIFO and directory
    // are created, while missing is never created, so opening it fails.
    void backupFilesRefusedUnread()
    {
        QFETCH(QString, kind);
        QFETCH(QString, english);
        QFETCH(QString, chinese);
        QTemporaryDir dir;
        const QString path = kind.startsWith(u'/') ? kind : dir.filePath(kind);
        if (kind == QLatin1String("good") || kind == QLatin1String("large")) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            QByteArray document = sampleBackup().toDocument();
            if (kind == QLatin1String("large")) // still one JSON document: only the size is wrong
                document.append(QByteArray(1024 * 1024, ' '));
            file.write(document);
        } else if (kind == QLatin1String("fifo")) {
            // mkfifo returns 0 on success. Nothing opens this FIFO for writing, so reading it
            // would block.
            QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        } else if (kind == QLatin1String("dir")) {
            QVERIFY(QDir(dir.path()).mkdir(kind));
        }
        // Each case runs once with the English texts and once with the Chinese ones. A refusal
        // must mention the path and the expected phrase in that language, and an accepted file
        // must give the saved registers.
        for (const auto &[texts, says] : {std::pair{&S::en(), english}, std::pair{&S::zh(), chinese}}) {
            const ParameterBackupRead read = readParameterBackupFile(path, *texts);
            if (says.isEmpty()) {
                QVERIFY2(read.backup, qPrintable(read.error));
                QCOMPARE(read.backup->registers, sampleBackup().registers);
                continue;
            }
            QVERIFY(!read.backup);
            QVERIFY2(read.error.contains(path) && read.error.contains(says), qPrintable(read.error));
        }
    }

    // A backup is from another board when either serial differs from the one given. When both
    // given serials are empty, the board is not called different.
    void otherBoardIsToldBySerials()
    {
        const ParameterBackup backup = sampleBackup();
        QVERIFY(!backup.isFromOtherBoard(QStringLiteral("OT16S-1"), QStringLiteral("LFP-1")));
        QVERIFY(backup.isFromOtherBoard(QStringLiteral("OT16S-2"), QStringLiteral("LFP-1")));
        QVERIFY(backup.isFromOtherBoard(QStringLiteral("OT16S-1"), QStringLiteral("LFP-2")));
        QVERIFY(!backup.isFromOtherBoard(QString(), QString())); // not known: not called different
    }

    // The accepted echo must report the parameter block start and 77 registers. The short
    // exception frame must read as refused, with exception code 4.
    void writeAnswers()
    {
        const QByteArray echo = withCrc(QByteArray::fromHex("FE101100004D"));
        const std::optional<WriteAnswer> accepted = WriteAnswer::parse(echo);
        QVERIFY(accepted && accepted->kind == WriteAnswer::Kind::Accepted);
        QCOMPARE(accepted->start, kParamBlockStart);
        QCOMPARE(accepted->count, std::uint16_t(77));

        const std::optional<WriteAnswer> refused = WriteAnswer::parse(withCrc(QByteArray::fromHex("FE9004")));
        QVERIFY(refused && refused->kind == WriteAnswer::Kind::Refused);
        QCOMPARE(refused->exceptionCode, std::uint8_t(4));

        QByteArray badCrc = echo;
        // Byte 7 is the last byte of the 8-byte frame, so this flips one CRC bit.
        badCrc[7] = char(badCrc[7] ^ 1);
        // Each of these must be refused: the echo with a broken CRC, three frames with a valid CRC
        // that the parser does not take as an answer, and a two-byte frame too short to hold a
        // CRC.
        for (const QByteArray &other :
             {badCrc, withCrc(QByteArray::fromHex("01101100004D")), withCrc(QByteArray::fromHex("FE8304")),
              withCrc(QByteArray::fromHex("FE0302ABCD")), QByteArray::fromHex("FE90")})
            QVERIFY2(!WriteAnswer::parse(other), other.toHex().constData());
    }
};

QTEST_GUILESS_MAIN(TstParameterSafety)
#include "tst_parameter_safety.moc"
