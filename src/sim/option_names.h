#pragma once

#include <QString>
#include <QStringList>
#include <optional>
#include <span>

// A value of a simulation option (--sim-fault, --sim-bridge, --sim-scenario) and its name on the command
// line. Each option keeps a table of these in the order of its enumeration.
template <typename Value> struct NamedOption
{
    const char *name;
    Value value;
};

template <typename Value> QStringList optionNames(std::span<const NamedOption<Value>> table)
{
    QStringList names;
    for (const NamedOption<Value> &entry : table)
        names << QString::fromLatin1(entry.name);
    return names;
}

template <typename Value>
std::optional<Value> optionNamed(std::span<const NamedOption<Value>> table, const QString &name)
{
    for (const NamedOption<Value> &entry : table) {
        if (name == QLatin1String(entry.name))
            return entry.value;
    }
    return std::nullopt;
}

// "unknown --sim-bridge 'x'; known: pieces-delayed, ..."
inline QString unknownOptionMessage(const char *option, const QString &name, const QStringList &known)
{
    return QStringLiteral("unknown %1 '%2'; known: %3")
        .arg(QLatin1String(option), name, known.join(QStringLiteral(", ")));
}
