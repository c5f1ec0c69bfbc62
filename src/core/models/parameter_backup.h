#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <cstdint>
#include <optional>

struct S;

// A saved parameter block: the 77 register values with where and when they were read. As a file it is
// a JSON document named by kFormat and kVersion; for each parameter it also carries the index, name,
// display text and unit, so that a person can read it.
struct ParameterBackup
{
    static constexpr auto kFormat = "ohmtrail-parameters";
    static constexpr int kVersion = 1;

    QDateTime time;
    QString programVersion;
    QString deviceId;
    QString deviceName;
    QString bmsSerial;
    QString packSerial;
    QList<std::uint16_t> registers;

    // Names and texts in the language of S::current().
    QJsonObject toJson() const;
    QByteArray toDocument() const; // indented, for files

    // True when the serial numbers say that the backup comes from another board than one with these
    // serials. Unknown serials (empty on either side) never count as different.
    bool isFromOtherBoard(const QString &bmsSerialNow, const QString &packSerialNow) const;
};

// What reading a backup document gave: the backup, or why it was refused (in the language of `texts`).
struct ParameterBackupRead
{
    std::optional<ParameterBackup> backup;
    QString error;
};

// Checks the format name, the version and the 77 values (each a whole number in 0..65535); anything else
// is refused with a message naming `source` (the file) and what is wrong.
ParameterBackupRead readParameterBackup(const QByteArray &document, const QString &source, const S &texts);

// The same for the file at `path`, read only when it is a regular file of at most
// kParameterBackupFileLimit bytes (1 MB): a FIFO, a device, a directory or a larger file is refused
// before anything is read from it, so the read never blocks nor fills the memory.
ParameterBackupRead readParameterBackupFile(const QString &path, const S &texts);
