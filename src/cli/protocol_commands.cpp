/*
 * Implements the offline commands frame and crc, which print Modbus RTU request frames and CRC
 * values without any device. runFrame dispatches on the first positional argument to the read
 * builders or to writeFrame and commandFrame, which parse register values first. runCrc parses hex
 * arguments and prints their CRC-16. Each handler returns a CliResult from printed or usageError,
 * and frameCommand and crcCommand package each handler with its name, summary and help.
 */
#include "cli/hex_text.h"
#include "cli/integer_argument.h"
#include "core/modbus/crc16.h"
#include "core/modbus/modbus_cmd.h"
#include "offline_commands.h"

namespace {

const QString kFrame = QStringLiteral("frame");
const QString kCrc = QStringLiteral("crc");

CliResult writeFrame(const QStringList &arguments)
{
    // The count is checked before any value is parsed, so too many values are reported as a count
    // rather than as a value error. No values at all passes an empty list on to the builder.
    if (arguments.size() > kMaxWriteRegisters) {
        return usageError(kFrame, QStringLiteral("%1 values given, but one write frame carries at most %2")
                                      .arg(arguments.size())
                                      .arg(kMaxWriteRegisters));
    }
    QList<std::uint16_t> values;
    values.reserve(arguments.size());
    for (const QString &argument : arguments) {
        // The first value that fails to parse ends the command with its error; nothing is printed.
        const Parsed<std::uint16_t> value = parseRegisterValue(argument, QStringLiteral("value"));
        if (!value.ok())
            return usageError(kFrame, value.error());
        values.append(value.value());
    }
    return printed(formatHex(buildWriteParamCmd(values)));
}

CliResult commandFrame(const QStringList &arguments)
{
    // Exactly two arguments must follow the kind: the register, then the value.
    if (arguments.size() != 2)
        return usageError(kFrame, QStringLiteral("frame command takes REGISTER and VALUE"));
    const Parsed<std::uint16_t> reg = parseRegisterValue(arguments[0], QStringLiteral("register"));
    if (!reg.ok())
        return usageError(kFrame, reg.error());
    const Parsed<std::uint16_t> value = parseRegisterValue(arguments[1], QStringLiteral("value"));
    if (!value.ok())
        return usageError(kFrame, value.error());
    return printed(formatHex(buildMosCmd(reg.value(), value.value())));
}

// The CliContext goes unused because no device is involved; write and command handle their own
// arguments.
CliResult runFrame(const CommandLine &line, const CliContext &)
{
    if (line.positional.isEmpty())
        return usageError(kFrame, QStringLiteral("missing frame kind: status, params, write or command"));
    const QString &kind = line.positional.first();
    const QStringList arguments = line.positional.mid(1);
    if (kind == QLatin1String("write"))
        return writeFrame(arguments);
    if (kind == QLatin1String("command"))
        return commandFrame(arguments);
    if (kind != QLatin1String("status") && kind != QLatin1String("params")) {
        return usageError(
            kFrame,
            QStringLiteral("unknown frame kind '%1': expected status, params, write or command").arg(kind));
    }
    // The read frames are fixed, so any extra argument is a usage error.
    if (!arguments.isEmpty())
        return usageError(kFrame, QStringLiteral("frame %1 takes no arguments").arg(kind));
    return printed(formatHex(kind == QLatin1String("status") ? buildReadBmsCmd() : buildReadParamCmd()));
}

CliResult runCrc(const CommandLine &line, const CliContext &)
{
    if (line.positional.isEmpty())
        return usageError(kCrc, QStringLiteral("missing HEX"));
    const Parsed<QByteArray> bytes = parseHexArguments(line.positional);
    if (!bytes.ok())
        return usageError(kCrc, bytes.error());
    // The CRC is printed as its value, zero-padded to four hex digits and upper-cased, e.g. 0x1A2
    // prints as 01A2.
    return printed(QStringLiteral("%1").arg(crc16(bytes.value()), 4, 16, QLatin1Char('0')).toUpper());
}

} // namespace

CliCommand frameCommand()
{
    return {
        kFrame,
        QStringLiteral("print a request frame for the BMS"),
        QStringLiteral("Usage: ohmtrail-cli frame status\n"
                       "       ohmtrail-cli frame params\n"
                       "       ohmtrail-cli frame write [VALUE...]\n"
                       "       ohmtrail-cli frame command REGISTER VALUE\n"
                       "\n"
                       "Prints one Modbus RTU request for the BMS (slave 0xFE) as hex, CRC included.\n"
                       "  status    read the status block (92 registers from 0x1000)\n"
                       "  params    read the parameter block (77 registers from 0x1100)\n"
                       "  write     write the VALUEs to the parameter block from 0x1100 on (at most 127)\n"
                       "  command   write VALUE to the single register REGISTER, e.g. 0x1800 reset,\n"
                       "            0x1801 shutdown, 0x1802 factory reset, 0x1803 current calibration,\n"
                       "            0x1806 charge MOS, 0x1807 discharge MOS (1 on, 0 off)\n"
                       "REGISTER and VALUE are decimal or 0x-hex, 0..65535."),
        {},
        runFrame};
}

CliCommand crcCommand()
{
    return {kCrc,
            QStringLiteral("CRC-16/MODBUS of some bytes"),
            QStringLiteral(
                "Usage: ohmtrail-cli crc HEX...\n"
                "\n"
                "Prints the CRC-16/MODBUS of the bytes as 4 hex digits (the value, not the wire order;\n"
                "a frame carries it low byte first).\n"
                "HEX is pairs of hex digits; blanks, ':' and a leading 0x are ignored, and several\n"
                "arguments are read as one."),
            {},
            runCrc};
}
