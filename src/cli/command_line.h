#pragma once

#include "cli/parsed.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>
#include <optional>

// The arguments of one command, split into options and positional arguments.
struct CommandLine
{
    QStringList positional;
    // By name without the leading "--"; a repeated option keeps its last value.
    QHash<QString, QString> options;
    // Every value of each option, in the order given, for the options that may be repeated.
    QHash<QString, QStringList> optionValues;
    // Options without a value that were given, by name without the leading "--".
    QSet<QString> flags;
    bool help = false;

    std::optional<QString> option(const QString &name) const;
    QStringList values(const QString &name) const { return optionValues.value(name); }
    bool flag(const QString &name) const { return flags.contains(name); }
};

// Options are "--name VALUE" or "--name=VALUE" for the names in `valueOptions`, "--name" for the names in
// `flagOptions`, and "--help" or "-h" (which wins over anything else). Other "--" arguments are errors. A
// single '-' followed by anything else is a positional argument, so negative numbers need no quoting. A
// lone "--" ends the options.
Parsed<CommandLine> parseCommandLine(const QStringList &arguments, const QStringList &valueOptions,
                                     const QStringList &flagOptions = {});
