/*
 * Renders a parameter block either as text grouped by category or as JSON, and renders a single
 * value as a one-line label.
 */
#include "parameter_text.h"

#include "core/models/bms_parameters.h"
#include "core/models/parameter_changes.h"
#include "core/output/bms_json.h"
#include "core/output/text_columns.h"

#include <QStringList>

QByteArray parametersAsText(const BmsParameters &parameters)
{
    QStringList lines;
    for (const ParamCategory &category : BmsParameters::categories()) {
        // A blank line separates categories, but none comes before the first.
        if (!lines.isEmpty())
            lines << QString();
        lines << category.name;
        // Names are padded to the widest name within this category, so each category aligns on its
        // own.
        int width = 0;
        for (const ParamDef &def : category.params)
            width = std::max(width, displayWidth(def.name()));
        for (const ParamDef &def : category.params) {
            // QList::value gives 0 for an index past the end of the block, so a missing register
            // prints as 0.
            lines << QStringLiteral("  %1  %2  %3")
                         .arg(def.index(), 2)
                         .arg(padToWidth(def.name(), width),
                              parameterValueWithUnit(def.index(), parameters.registers().value(def.index())));
        }
    }
    // The output is UTF-8 with one closing newline.
    return lines.join(u'\n').toUtf8() + '\n';
}

QByteArray parametersAsJson(const BmsParameters &parameters)
{
    return JsonValue(JsonObject{{"registers", registersToJson(parameters)},
                                {"parameters", parameterListToJson(parameters)}})
               .toCompactJson() +
           '\n';
}

QString parameterValueText(int index, std::uint16_t value)
{
    const ParamDef def = BmsParameters::definition(index);
    return QStringLiteral("[%1] %2: %3").arg(index).arg(def.name(), parameterValueWithUnit(index, value));
}
