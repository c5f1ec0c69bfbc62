/*
 * Runs the decode command. It sets the language, reads an optional --as kind, joins the positional
 * arguments into one frame of bytes, decodes that frame through decodeFrame and prints the
 * resulting JSON. Each check returns at its first failure as a usage error naming the command, in
 * a fixed order: language, kind, missing hex, hex syntax, then the frame itself.
 */
#include "cli/frame_decoding.h"
#include "cli/hex_text.h"
#include "offline_commands.h"

namespace {

const QString kDecode = QStringLiteral("decode");

CliResult runDecode(const CommandLine &line, const CliContext &context)
{
    // The language is handled first, so a bad --lang is reported even when the hex is also bad.
    const Parsed<QString> language = applyLanguage(line, context);
    if (!language.ok())
        return usageError(kDecode, language.error());

    std::optional<FrameKind> requestedKind;
    // Without --as, requestedKind stays nullopt, and decodeFrame infers the kind from the length
    // of the register data.
    if (const std::optional<QString> as = line.option(QStringLiteral("as"))) {
        requestedKind = frameKindFromName(*as);
        if (!requestedKind)
            return usageError(kDecode,
                              QStringLiteral("unknown kind '%1': expected status or parameters").arg(*as));
    }

    // This check comes before parsing. An empty list would otherwise parse to zero bytes and be
    // reported as "frame too short: 0 bytes", which says less about the mistake.
    if (line.positional.isEmpty())
        return usageError(kDecode, QStringLiteral("missing HEX"));
    // Arguments such as "FE 03" and "B8 00" are read as one text, so one frame may be split across
    // any number of arguments.
    const Parsed<QByteArray> frame = parseHexArguments(line.positional);
    if (!frame.ok())
        return usageError(kDecode, frame.error());

    // A refused frame, or a parameter kind with the wrong data length, is also returned as a usage
    // error, and its message comes from decodeFrame.
    const Parsed<JsonValue> json = decodeFrame(frame.value(), requestedKind);
    if (!json.ok())
        return usageError(kDecode, json.error());
    // Only a successful decode produces output: one JSON object, printed as one line.
    return printed(json.value());
}

} // namespace

CliCommand decodeCommand()
{
    // The braced list names "lang" and "as" as the value options, which are the only options this
    // command accepts a value for; runDecode is the function that runs it.
    return {kDecode,
            QStringLiteral("decode one received frame to JSON"),
            QStringLiteral(
                "Usage: ohmtrail-cli decode [--lang en|zh] [--as status|parameters] HEX...\n"
                "\n"
                "Decodes one answer of the BMS exactly as the app does and prints one line of JSON:\n"
                "  registerData  the register data of the answer, as hex\n"
                "  kind          status (184 bytes of data), parameters (154 bytes) or unknown\n"
                "  overview, detail       for status: the decoded records\n"
                "  registers, parameters  for parameters: the register values and their display texts\n"
                "Only answers to reads (function code 0x03) are accepted; address and CRC are not checked.\n"
                "\n"
                "  --lang en|zh               language of the texts (default: the app's saved language,\n"
                "                             else the system's language (LANG), else Chinese)\n"
                "  --as status|parameters     decode as this kind whatever the data length; parameters\n"
                "                             still needs exactly 154 bytes of data\n"
                "HEX is pairs of hex digits; blanks, ':' and a leading 0x are ignored, and several\n"
                "arguments are read as one."),
            {QStringLiteral("lang"), QStringLiteral("as")},
            runDecode};
}
