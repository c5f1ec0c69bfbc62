/*
 * Turns the set command's INDEX=VALUE arguments into register values. Each argument is split at
 * its first '=' and the index is checked. The parameter's definition then picks the conversion:
 * switch words for a switch parameter, the display-number conversion for the rest. The first
 * argument that fails ends the whole parse with its message, so no partial list is ever returned.
 */
#include "parameter_assignment.h"

#include "cli/integer_argument.h"
#include "core/models/bms_parameters.h"

#include <algorithm>
#include <cmath>

namespace {

// The text is trimmed and compared case-blind, so " ON " gives 1; any other word, such as "yes",
// is refused.
Parsed<std::uint16_t> switchValue(const QString &text, const ParamDef &def)
{
    const QString word = text.trimmed().toLower();
    if (word == QLatin1String("on") || word == QLatin1String("1"))
        return std::uint16_t(1);
    if (word == QLatin1String("off") || word == QLatin1String("0"))
        return std::uint16_t(0);
    return ParseError{QStringLiteral("'%1' for [%2] %3: a switch takes on, off, 1 or 0")
                          .arg(text)
                          .arg(def.index())
                          .arg(def.name())};
}

Parsed<std::uint16_t> numberValue(const QString &text, const ParamDef &def)
{
    const std::optional<double> number = parseDisplayNumber(text);
    if (!number)
        return ParseError{QStringLiteral("'%1' for [%2] %3 is not a finite decimal number")
                              .arg(text)
                              .arg(def.index())
                              .arg(def.name())};
    // toRegister gives nothing when the scaled value does not fit. The message shows round(number
    // × scale), so with a scale of 10 an entry of 7000 reports 70000.
    const std::optional<std::uint16_t> value = def.toRegister(*number);
    if (!value) {
        const QString range =
            def.isTemperature() ? QStringLiteral("-32768..65535") : QStringLiteral("0..65535");
        return ParseError{QStringLiteral("%1 %2 for [%3] %4 makes register value %5, outside %6")
                              .arg(text.trimmed(), def.unit())
                              .arg(def.index())
                              .arg(def.name())
                              .arg(std::round(*number * def.scale()), 0, 'g', 17)
                              .arg(range)};
    }
    return *value;
}

Parsed<ParameterAssignment> parseAssignment(const QString &argument)
{
    // Only the first '=' splits, so everything after it, further '=' included, is the value text.
    const qsizetype equals = argument.indexOf(u'=');
    if (equals < 0)
        return ParseError{QStringLiteral("'%1' is not INDEX=VALUE").arg(argument)};
    const Parsed<int> index = parseParamIndex(argument.left(equals));
    if (!index.ok())
        return ParseError{index.error()};
    // This line is reached only with an index that parseParamIndex accepted.
    const ParamDef def = BmsParameters::definition(index.value());
    const QString text = argument.mid(equals + 1);
    const Parsed<std::uint16_t> value = def.isSwitch() ? switchValue(text, def) : numberValue(text, def);
    if (!value.ok())
        return ParseError{value.error()};
    return ParameterAssignment{index.value(), value.value()};
}

} // namespace

Parsed<QList<ParameterAssignment>> parseAssignments(const QStringList &arguments)
{
    // No arguments at all is an error rather than an empty list.
    if (arguments.isEmpty())
        return ParseError{QStringLiteral("missing INDEX=VALUE")};
    QList<ParameterAssignment> assignments;
    for (const QString &argument : arguments) {
        const Parsed<ParameterAssignment> assignment = parseAssignment(argument);
        if (!assignment.ok())
            return ParseError{assignment.error()};
        const int index = assignment.value().index;
        // A linear search over the assignments accepted so far; "5=1 5=2" stops at the second with
        // "parameter 5 is given more than once".
        if (std::any_of(assignments.cbegin(), assignments.cend(),
                        [index](const ParameterAssignment &earlier) { return earlier.index == index; }))
            return ParseError{QStringLiteral("parameter %1 is given more than once").arg(index)};
        assignments.append(assignment.value());
    }
    return assignments;
}
