// ohmtrail-cli's argument handling: the input is a command line, one argument per line. Each argument
// goes through the hex and integer parsers, the whole line through the option parser and then through
// the offline commands themselves, in-process.
#include "cli/cli_dispatch.h"
#include "cli/command_line.h"
#include "cli/hex_text.h"
#include "cli/integer_argument.h"
#include "cli/offline_commands.h"
#include "core/models/bms_parameters.h"
#include "fuzz_check.h"

#include <cstdint>

namespace {

// Mirrors the saturation bound of the integer parser: values below it are exact.
constexpr qint64 kExact = qint64(1) << 55;

void checkHex(const QString &text)
{
    const Parsed<QByteArray> bytes = parseHex(text);
    if (!bytes.ok()) {
        FUZZ_CHECK(!bytes.error().isEmpty());
        return;
    }
    // What formatHex prints, parseHex reads back.
    const QString printed = formatHex(bytes.value());
    const Parsed<QByteArray> again = parseHex(printed);
    FUZZ_CHECK(again.ok() && again.value() == bytes.value(), text);
    FUZZ_CHECK(printed.size() == (bytes.value().isEmpty() ? 0 : 3 * bytes.value().size() - 1));
}

void checkInteger(const QString &text)
{
    const Parsed<qint64> number = parseInteger(text);
    const Parsed<std::uint16_t> reg = parseRegisterValue(text, QStringLiteral("value"));
    const Parsed<int> index = parseParamIndex(text);
    if (!number.ok()) {
        FUZZ_CHECK(!reg.ok() && !index.ok(), text);
        return;
    }
    const qint64 value = number.value();
    FUZZ_CHECK(reg.ok() == (value >= 0 && value <= 65535), text);
    if (reg.ok())
        FUZZ_CHECK(reg.value() == value);
    FUZZ_CHECK(index.ok() == (value >= 0 && value < BmsParameters::kCount), text);
    if (index.ok())
        FUZZ_CHECK(index.value() == value);
    if (value > -kExact && value < kExact) {
        FUZZ_CHECK(parseInteger(QString::number(value)).value() == value, text);
        const QString hex = (value < 0 ? QStringLiteral("-0x") : QStringLiteral("0X")) +
                            QString::number(value < 0 ? -value : value, 16);
        FUZZ_CHECK(parseInteger(hex).ok() && parseInteger(hex).value() == value, hex);
    }
}

void checkCommandLine(const QStringList &arguments)
{
    static const QStringList kValueOptions{QStringLiteral("lang"), QStringLiteral("as")};
    const Parsed<CommandLine> line = parseCommandLine(arguments, kValueOptions);
    if (!line.ok()) {
        FUZZ_CHECK(!line.error().isEmpty());
        return;
    }
    FUZZ_CHECK(line.value().positional.size() <= arguments.size());
    for (auto it = line.value().options.cbegin(); it != line.value().options.cend(); ++it)
        FUZZ_CHECK(kValueOptions.contains(it.key()), it.key());
}

void checkRun(const QStringList &arguments, const std::optional<QString> &savedLanguage)
{
    static const QList<CliCommand> commands = offlineCommands();
    CliContext context;
    context.savedLanguage = [savedLanguage] { return savedLanguage; };
    const CliResult result = runCli(arguments, context, commands);
    // Success prints a result and nothing else; failure prints a message and no half result.
    FUZZ_CHECK(result.exitCode == kExitSuccess || result.exitCode == kExitUsage);
    if (result.exitCode == kExitSuccess) {
        FUZZ_CHECK(result.err.isEmpty() && result.out.endsWith('\n'), arguments.join(u' '));
    } else {
        FUZZ_CHECK(result.out.isEmpty() && !result.err.isEmpty(), arguments.join(u' '));
        FUZZ_CHECK(result.err.startsWith("ohmtrail-cli"));
    }
    FUZZ_CHECK(QString::fromUtf8(result.out).toUtf8() == result.out);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text = fuzzText(data, size);
    QStringList arguments = text.split(u'\n');
    // A trailing "\n=LANG" line stands for the language the app saved.
    std::optional<QString> savedLanguage;
    if (arguments.size() > 1 && arguments.last().startsWith(u'=')) {
        savedLanguage = arguments.takeLast().mid(1);
    }

    checkHex(text);
    for (const QString &argument : std::as_const(arguments)) {
        checkHex(argument);
        checkInteger(argument);
    }
    checkCommandLine(arguments);
    checkRun(arguments, savedLanguage);
    return 0;
}
