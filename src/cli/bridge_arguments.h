#pragma once

#include "cli/command_line.h"
#include "cli/parsed.h"
#include "core/mqtt/bridge_settings.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

inline constexpr char kBridgeCommand[] = "bridge";

QStringList bridgeValueOptions();
QStringList bridgeFlagOptions();
QString bridgeSummary();
QString bridgeUsage();

// Whether the arguments try to give the broker password on the command line, which is refused.
bool asksForPasswordOnCommandLine(const QStringList &arguments);

// Reads a whole file as text; nullopt with `error` set when it cannot.
using FileReader = std::function<std::optional<QByteArray>(const QString &path, QString *error)>;

// The settings of `line`, on top of the --config file's when one is named. A file that cannot be read
// comes back in `fileProblem` (a failure of the run, not of the usage).
Parsed<BridgeSettings> readBridgeArguments(const CommandLine &line, const FileReader &readFile,
                                           const QString &hostName, QString *fileProblem);
