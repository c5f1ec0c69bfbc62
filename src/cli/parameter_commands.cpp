/*
 * Implements three offline commands on the parameter catalogue and gathers every offline command
 * into one list. Each command is a CliCommand value holding its name, summary, help text, accepted
 * options and run function. The run functions check the parsed command line, then print one result
 * or a usage error. catalogue and format first apply --lang, so names and switch texts come out in
 * that language, while to-register prints only a number and takes no options.
 */
#include "cli/integer_argument.h"
#include "core/models/bms_parameters.h"
#include "core/output/bms_json.h"
#include "offline_commands.h"

#include <cmath>

namespace {

// These command names are used both to register each command and to label its usage errors.
const QString kCatalogue = QStringLiteral("catalogue");
const QString kFormat = QStringLiteral("format");
const QString kToRegister = QStringLiteral("to-register");

CliResult runCatalogue(const CommandLine &line, const CliContext &context)
{
    const Parsed<QString> language = applyLanguage(line, context);
    if (!language.ok())
        return usageError(kCatalogue, language.error());
    // The language is applied before the argument check, so a bad --lang is the error reported
    // even when arguments are also given.
    if (!line.positional.isEmpty())
        return usageError(kCatalogue, QStringLiteral("catalogue takes no arguments"));
    return printed(catalogueToJson(BmsParameters::categories()));
}

CliResult runFormat(const CommandLine &line, const CliContext &context)
{
    const Parsed<QString> language = applyLanguage(line, context);
    if (!language.ok())
        return usageError(kFormat, language.error());
    // There must be exactly two positionals; INDEX is checked first, so a bad index is reported
    // ahead of a bad RAW.
    if (line.positional.size() != 2)
        return usageError(kFormat, QStringLiteral("format takes INDEX and RAW"));
    const Parsed<int> index = parseParamIndex(line.positional[0]);
    if (!index.ok())
        return usageError(kFormat, index.error());
    // RAW must be a 16-bit register value; the label names it in the error text.
    const Parsed<std::uint16_t> raw = parseRegisterValue(line.positional[1], QStringLiteral("raw value"));
    if (!raw.ok())
        return usageError(kFormat, raw.error());
    return printed(BmsParameters::definition(index.value()).format(raw.value()));
}

// The context goes unused: the result is a plain number that does not depend on the language.
CliResult runToRegister(const CommandLine &line, const CliContext &)
{
    if (line.positional.size() != 2)
        return usageError(kToRegister, QStringLiteral("to-register takes INDEX and NUMBER"));
    const Parsed<int> index = parseParamIndex(line.positional[0]);
    if (!index.ok())
        return usageError(kToRegister, index.error());
    const QString &text = line.positional[1];
    // This is the same conversion the set command applies to VALUE, so the number printed is what
    // set would write.
    const std::optional<double> number = parseDisplayNumber(text);
    if (!number)
        return usageError(kToRegister, QStringLiteral("'%1' is not a finite decimal number").arg(text));

    const ParamDef def = BmsParameters::definition(index.value());
    const std::optional<std::uint16_t> value = def.toRegister(*number);
    if (!value) {
        // Temperatures are stored as two's complement, so their accepted range starts at -32768;
        // the help text's example, -20, prints 65516.
        const QString range =
            def.isTemperature() ? QStringLiteral("-32768..65535") : QStringLiteral("0..65535");
        return usageError(kToRegister, QStringLiteral("%1 %2 at index %3 makes register value %4, outside %5")
                                           .arg(text.trimmed(), def.unit())
                                           .arg(index.value())
                                           .arg(std::round(*number * def.scale()), 0, 'g', 17)
                                           .arg(range));
    }
    // The result is printed in decimal, whatever base the index was given in.
    return printed(QString::number(value.value()));
}

} // namespace

CliCommand catalogueCommand()
{
    return {
        kCatalogue,
        QStringLiteral("the parameter catalogue as JSON"),
        QStringLiteral("Usage: ohmtrail-cli catalogue [--lang en|zh]\n"
                       "\n"
                       "Prints the six parameter categories as one line of JSON:\n"
                       "[{\"name\", \"params\": [{\"index\", \"name\", \"unit\", \"scale\", \"decimals\", "
                       "\"isSwitch\"}]}]\n"
                       "A display value is the register value divided by scale.\n"
                       "\n"
                       "  --lang en|zh   language of the names (default: the app's saved language,\n"
                       "                 else the system's language (LANG), else Chinese)"),
        {QStringLiteral("lang")},
        runCatalogue};
}

// Accepts only lang; INDEX and RAW arrive as positionals.
CliCommand formatCommand()
{
    return {
        kFormat,
        QStringLiteral("display text of a raw parameter register"),
        QStringLiteral("Usage: ohmtrail-cli format [--lang en|zh] INDEX RAW\n"
                       "\n"
                       "Prints the text the app shows for parameter INDEX (0..76) when its register holds\n"
                       "RAW (0..65535), without the unit. Both are decimal or 0x-hex.\n"
                       "\n"
                       "  --lang en|zh   language of switch texts (default: the app's saved language,\n"
                       "                 else the system's language (LANG), else Chinese)"),
        {QStringLiteral("lang")},
        runFormat};
}

CliCommand toRegisterCommand()
{
    return {kToRegister,
            QStringLiteral("register value of an entered parameter value"),
            QStringLiteral(
                "Usage: ohmtrail-cli to-register INDEX NUMBER\n"
                "\n"
                "Prints the register value the app writes for parameter INDEX (0..76) when NUMBER is\n"
                "entered: NUMBER x scale rounded to the nearest integer, halves away from zero.\n"
                "The result must fit 0..65535; temperatures (unit °C) may also be -32768..-1, written\n"
                "as 16-bit two's complement (-20 gives 65516). Anything else is refused rather than\n"
                "wrapped around."),
            {},
            runToRegister};
}

// Seven commands in a fixed order. frame, crc, decode and history come from their own functions;
// catalogue, format and to-register are built in this file.
QList<CliCommand> offlineCommands()
{
    return {frameCommand(),  crcCommand(),        decodeCommand(), catalogueCommand(),
            formatCommand(), toRegisterCommand(), historyCommand()};
}
