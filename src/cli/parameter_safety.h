#pragma once

#include "cli/command_line.h"
#include "cli/parsed.h"
#include "core/models/bms_overview.h"
#include "core/models/parameter_backup.h"
#include "core/models/parameter_changes.h"

#include <QFuture>
#include <QList>
#include <QString>
#include <cstdint>
#include <optional>

struct LiveContext;

// One answer to the status read, for the board's serial numbers; nullopt when none came.
QFuture<std::optional<BmsOverview>> readStatusRecord(LiveContext &context);

// The backup document of a block as this program writes it: the linked board, its serials from `overview`.
ParameterBackup backupOf(LiveContext &context, const QList<std::uint16_t> &registers,
                         const std::optional<BmsOverview> &overview);

// A parameter file named on the command line; messages in English.
ParameterBackupRead readBackupFile(const QString &path);

// One line per parameter: index, name, then the two values and the unit, in aligned columns.
QString changeLines(const QList<ParameterChange> &changes, const QString &fromLabel, const QString &toLabel);

// --recheck SECONDS: nullopt when not given.
Parsed<std::optional<int>> parseRecheck(const CommandLine &line);

// The administrator password as `set` asks for it; nullopt when accepted, else the exit status to end with
// (2 for a wrong password, as for other bad input).
std::optional<int> requireAdminPassword(LiveContext &context, const QString &command);

// Writes the block, reads it back and compares; with `recheckSeconds`, reads once more after that time.
// Prints what the board took or did not take and gives the exit status: 0 verified, 1 link or read
// failure, 3 refused or not taken (or changed back). With a recheck, "written and verified" is printed
// only once the recheck holds.
QFuture<int> writeVerified(LiveContext &context, QString command, QList<std::uint16_t> values,
                           std::optional<int> recheckSeconds);
