/*
 * Writes a parameter block to a JSON backup and reads one back. toJson stores the raw registers as
 * the data that matters, plus a readable list of each parameter's name, category, text and unit.
 * readParameterBackup checks format, version, count and each value in that order, and stops at the
 * first failure with a localized message. readParameterBackupFile first reads the file within a
 * size limit.
 */
#include "parameter_backup.h"

#include "bms_parameters.h"
#include "core/l10n/strings.h"
#include "core/storage/bounded_file.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <cmath>

namespace {

// Builds an index-to-category-name table from categories first, since only categories knows the
// grouping. registers.value gives 0 for any index a short list lacks.
QJsonArray parameterList(const QList<std::uint16_t> &registers)
{
    QList<QString> categoryOf(BmsParameters::kCount);
    for (const ParamCategory &category : BmsParameters::categories()) {
        for (const ParamDef &def : category.params)
            categoryOf[def.index()] = category.name;
    }
    QJsonArray list;
    for (int index = 0; index < BmsParameters::kCount; ++index) {
        const ParamDef def = BmsParameters::definition(index);
        list.append(QJsonObject{{QStringLiteral("index"), index},
                                {QStringLiteral("name"), def.name()},
                                {QStringLiteral("category"), categoryOf[index]},
                                {QStringLiteral("text"), def.format(registers.value(index))},
                                {QStringLiteral("unit"), def.unit()}});
    }
    return list;
}

} // namespace

QJsonObject ParameterBackup::toJson() const
{
    QJsonArray values;
    // The raw values are written as JSON numbers; reading a backup back needs only this array.
    for (const std::uint16_t value : registers)
        values.append(int(value));
    // The time is stored as UTC in ISO form, so it reads back the same whatever the local time
    // zone.
    return QJsonObject{
        {QStringLiteral("format"), QString::fromLatin1(kFormat)},
        {QStringLiteral("version"), kVersion},
        {QStringLiteral("time"), time.toUTC().toString(Qt::ISODate)},
        {QStringLiteral("programVersion"), programVersion},
        {QStringLiteral("device"),
         QJsonObject{{QStringLiteral("id"), deviceId}, {QStringLiteral("name"), deviceName}}},
        {QStringLiteral("bmsSerial"), bmsSerial},
        {QStringLiteral("packSerial"), packSerial},
        {QStringLiteral("registers"), values},
        {QStringLiteral("parameters"), parameterList(registers)},
    };
}

QByteArray ParameterBackup::toDocument() const
{
    return QJsonDocument(toJson()).toJson(QJsonDocument::Indented);
}

// A serial counts only when both sides know it: saved "A1" against now "" is no difference, while
// "A1" against "B2" is.
bool ParameterBackup::isFromOtherBoard(const QString &bmsSerialNow, const QString &packSerialNow) const
{
    const auto differs = [](const QString &saved, const QString &now) {
        return !saved.isEmpty() && !now.isEmpty() && saved != now;
    };
    return differs(bmsSerial, bmsSerialNow) || differs(packSerial, packSerialNow);
}

ParameterBackupRead readParameterBackup(const QByteArray &document, const QString &source, const S &texts)
{
    QJsonParseError parseError;
    const QJsonDocument json = QJsonDocument::fromJson(document, &parseError);
    if (parseError.error != QJsonParseError::NoError)
        return {std::nullopt, texts.paramFileNotJson.arg(source, parseError.errorString())};
    // object() of a non-object document is empty, so the format test fails for arrays too; the
    // isObject check makes that explicit.
    const QJsonObject root = json.object();
    if (!json.isObject() ||
        root.value(QStringLiteral("format")).toString() != QLatin1String(ParameterBackup::kFormat))
        return {std::nullopt, texts.paramFileWrongFormat.arg(source)};
    const QJsonValue version = root.value(QStringLiteral("version"));
    if (version.toDouble(-1) != ParameterBackup::kVersion)
        return {std::nullopt, texts.paramFileWrongVersion
                                  .arg(source, version.isDouble() ? QString::number(version.toDouble())
                                                                  : QStringLiteral("?"))
                                  .arg(ParameterBackup::kVersion)};
    const QJsonArray values = root.value(QStringLiteral("registers")).toArray();
    if (values.size() != BmsParameters::kCount)
        return {std::nullopt, texts.paramFileWrongCount.arg(source).arg(values.size())};

    ParameterBackup backup;
    backup.registers.reserve(BmsParameters::kCount);
    for (int index = 0; index < BmsParameters::kCount; ++index) {
        const QJsonValue value = values.at(index);
        // Non-numbers become NaN and the isDouble test refuses them; 1.5 fails the floor test, and
        // -1 or 70000 fail the range test.
        const double number = value.toDouble(std::nan(""));
        if (!value.isDouble() || number != std::floor(number) || number < 0 || number > 65535)
            return {std::nullopt,
                    texts.paramFileBadValue.arg(source).arg(index).arg(
                        QString::fromUtf8(QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact))
                            .mid(1)
                            .chopped(1))};
        backup.registers.append(std::uint16_t(number));
    }
    // Metadata is optional: missing fields leave empty strings, and a missing or malformed time
    // gives an invalid QDateTime.
    backup.time = QDateTime::fromString(root.value(QStringLiteral("time")).toString(), Qt::ISODate);
    backup.programVersion = root.value(QStringLiteral("programVersion")).toString();
    const QJsonObject device = root.value(QStringLiteral("device")).toObject();
    backup.deviceId = device.value(QStringLiteral("id")).toString();
    backup.deviceName = device.value(QStringLiteral("name")).toString();
    backup.bmsSerial = root.value(QStringLiteral("bmsSerial")).toString();
    backup.packSerial = root.value(QStringLiteral("packSerial")).toString();
    return {std::move(backup), {}};
}

ParameterBackupRead readParameterBackupFile(const QString &path, const S &texts)
{
    const BoundedFileRead file = readBoundedFile(path, kParameterBackupFileLimit);
    switch (file.problem) {
    case BoundedFileRead::Problem::None:
        return readParameterBackup(file.bytes, path, texts);
    case BoundedFileRead::Problem::NotRegular:
        return {std::nullopt, texts.paramFileNotRegular.arg(path)};
    case BoundedFileRead::Problem::TooLarge:
        // The limit is given to the message in whole megabytes.
        return {std::nullopt,
                texts.paramFileTooLarge.arg(path).arg(kParameterBackupFileLimit / (1024 * 1024))};
    case BoundedFileRead::Problem::Missing:
    // Missing and unreadable files share one message that carries the reader's detail text.
    case BoundedFileRead::Problem::Unreadable:
        break;
    }
    return {std::nullopt, texts.paramFileUnreadable.arg(path, file.detail)};
}
