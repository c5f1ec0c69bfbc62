#pragma once

#include "cli/command_line.h"
#include "cli/parsed.h"
#include "core/mqtt/bridge_settings.h"
#include "core/storage/bounded_file.h"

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

// Reads a whole file as readBoundedFile() does.
using FileReader = std::function<BoundedFileRead(const QString &path, qint64 limit)>;

// A file named in the settings that cannot be used, said in one line.
struct FileProblem
{
    QString message;
    // Refused for what the path is or for its size: bad input rather than a failure of the run.
    bool refused = false;

    bool isEmpty() const { return message.isEmpty(); }
};

// The settings of `line`, on top of the --config file's when one is named. A configuration file that
// cannot be read, or that is refused before it is read, comes back in `fileProblem`.
Parsed<BridgeSettings> readBridgeArguments(const CommandLine &line, const FileReader &readFile,
                                           const QString &hostName, FileProblem *fileProblem);
