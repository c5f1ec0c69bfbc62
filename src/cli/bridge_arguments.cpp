/*
 * Turns the bridge command's options, with an optional INI configuration file beneath them, into
 * BridgeSettings, and supplies the option lists, summary and help text for the parser and for
 * --help. bridgeValueOptions and bridgeFlagOptions tell the parser which names take a value and
 * which are bare flags. readBridgeArguments reads the --config file through the injected
 * FileReader and parses it. It then appends the command line's pairs after the file's, and
 * readBridgeSettings validates the combined list. asksForPasswordOnCommandLine works on the raw
 * arguments, so it is checked before any parsing.
 */
#include "bridge_arguments.h"

namespace {

// Option names as the parser and bridgeSettingNames() spell them, without the leading dashes.
const QString kConfig = QStringLiteral("config");
const QString kAllowCommands = QStringLiteral("allow-commands");
const QString kRecord = QStringLiteral("record");
// A program option too: parsed with those, read back from the same command line.
const QString kHistoryFile = QStringLiteral("history-file");
const QString kAdapter = QStringLiteral("adapter");

} // namespace

// Starts from every setting name and drops the two flags, which take no value. It also drops
// history-file and adapter, then adds config, which names the file rather than being a setting.
// readBridgeArguments still reads history-file and adapter from the same parsed line through
// bridgeSettingNames().
QStringList bridgeValueOptions()
{
    QStringList options = bridgeSettingNames();
    options.removeAll(kAllowCommands);
    options.removeAll(kRecord);
    options.removeAll(kHistoryFile);
    options.removeAll(kAdapter);
    options.append(kConfig);
    return options;
}

QStringList bridgeFlagOptions()
{
    // Only these two are bare flags; readBridgeArguments turns each one present into the pair
    // (name, "true").
    return {kAllowCommands, kRecord};
}

QString bridgeSummary()
{
    return QStringLiteral(
        "link several boards and publish them to an MQTT broker (Home Assistant discovery)");
}

QString bridgeUsage()
{
    return QStringLiteral(
        "Usage: ohmtrail-cli bridge --device ID [--device ID ...] --mqtt URL [OPTION...]\n"
        "       ohmtrail-cli bridge --config FILE [OPTION...]\n"
        "\n"
        "Links every board given (one link each, reconnected when lost), reads each once a second and\n"
        "publishes it to the broker until SIGINT or SIGTERM, which publish offline and exit 0.\n"
        "\n"
        "  --device ID              a board to link; repeat for several (or IDs separated by commas)\n"
        "  --mqtt URL               mqtt://HOST[:PORT] (default port 1883) or mqtts://HOST[:PORT] (TLS, "
        "8883)\n"
        "  --mqtt-user NAME         the broker's user name; the password comes from the environment\n"
        "                           variable OHMTRAIL_MQTT_PASSWORD or from --mqtt-password-file, never\n"
        "                           from the command line\n"
        "  --mqtt-password-file FILE  a file whose first line is the password\n"
        "  --tls-ca FILE            the CA certificate that signed the broker's (default: the system's)\n"
        "  --tls-cert FILE --tls-key FILE  a client certificate and its key\n"
        "  --mqtt-keepalive SECONDS keepalive of the session, 5..3600 (default 30); the broker publishes\n"
        "                           the bridge offline (its last will) within 1.5 keepalives of losing it\n"
        "  --bridge-id NAME         this bridge's name in topics (default: the host name); one topic\n"
        "                           level of at most 48 bytes, no control characters\n"
        "  --topic-prefix TEXT      first topic levels (default ohmtrail), at most 256 bytes\n"
        "  --discovery-prefix TEXT  Home Assistant's discovery prefix (default homeassistant)\n"
        "  --allow-commands         take ON/OFF on <prefix>/<pack>/set/charge_mos and .../discharge_mos\n"
        "                           (exactly ON or OFF; a switch goes at most once a second, and the\n"
        "                           last command counts)\n"
        "  --config FILE            the settings from an INI file ([bridge] section, the option names\n"
        "                           without dashes, e.g. device = C0:FF:EE:00:00:01); options given here "
        "win\n"
        "  --lang en|zh             language of the published texts (default: the app's saved language,\n"
        "                           else the system's language (LANG), else Chinese)\n"

        "  --record                 keep every board's readings and events in the history, as\n"
        "                           'status --watch --record' does (--history-file PATH, or the app's file)\n"
        "\n"
        "Topics (<pack>: the board's identifier in lower case without separators, e.g. c0ffee000001):\n"
        "  <prefix>/bridge/<bridge-id>/status  online / offline (retained; offline is the last will)\n"
        "  <prefix>/<pack>/availability        online while linked and answering, else offline (retained)\n"
        "  <prefix>/<pack>/state               the object 'status --json' prints, when it changes (at most\n"
        "                                      once a second) and at least every 60 s\n"
        "  <prefix>/<pack>/alarms              the active alarms, a JSON array (retained)\n"
        "  <prefix>/bank/<bridge-id>/state     the bank of two boards or more\n"
        "\n"
        "The broker down or lost: the boards stay linked, the broker is tried again after 1 s, doubling up\n"
        "to 60 s, and everything is published again once it is back.\n"
        "Files named are read only when they are regular files (not a FIFO, a device or a directory) of at\n"
        "most 1 MB (the password file: 4 KB).\n"
        "Exit status: 0 after SIGINT, SIGTERM or SIGHUP, 1 when a file named or the history of --record\n"
        "cannot be read or the --adapter named (or adapter = in the file) is not present, 2 for bad\n"
        "usage, a file refused for what it is or its size, and settings that can never work (an id or\n"
        "prefix MQTT does not take, a client the broker rejects), 3 when --record lost readings or the\n"
        "history stopped during the run (stderr says how many readings were kept and lost).");
}

// Scans the raw arguments, so a password option is refused even though the parser does not know
// it. Scanning stops at "--", because what follows it is not an option.
bool asksForPasswordOnCommandLine(const QStringList &arguments)
{
    for (const QString &argument : arguments) {
        if (argument == QLatin1String("--"))
            return false;
        // Takes the text before the first '=', so "--password=x" and a bare "--mqtt-password" both
        // match; an argument without '=' comes back whole.
        const QString name = argument.section(u'=', 0, 0);
        if (name == QLatin1String("--mqtt-password") || name == QLatin1String("--password"))
            return true;
    }
    return false;
}

Parsed<BridgeSettings> readBridgeArguments(const CommandLine &line, const FileReader &readFile,
                                           const QString &hostName, FileProblem *fileProblem)
{
    // The bridge has no positional arguments at all; every setting arrives as an option.
    if (!line.positional.isEmpty())
        return ParseError{QStringLiteral("bridge takes no arguments, only options")};
    BridgeSettingValues values;
    // The file is read first so that its pairs sit before the command line's in `values`.
    if (const std::optional<QString> config = line.option(kConfig)) {
        // readFile is readBoundedFile in runBridgeCommand; the limit lets it refuse an oversized
        // file before parsing.
        const BoundedFileRead file = readFile(*config, kConfigurationFileLimit);
        // `fileProblem` must point to a FileProblem when --config is given. It is filled as well
        // as returning the error, so the caller can exit 1 for an unreadable file or 2 for a
        // refused one rather than treating it as bad usage.
        if (!file.ok()) {
            *fileProblem = {describeBoundedFileProblem(file, QStringLiteral("the configuration file"),
                                                       *config, kConfigurationFileLimit),
                            file.refused()};
            return ParseError{fileProblem->message};
        }
        QString error;
        const std::optional<BridgeSettingValues> fromFile =
            parseBridgeConfig(QString::fromUtf8(file.bytes), &error);
        // The parser's error is prefixed with the path, e.g. "bridge.ini: <error>".
        if (!fromFile)
            return ParseError{QStringLiteral("%1: %2").arg(*config, error)};
        values = *fromFile;
    }
    // Devices given here replace the file's list; every other option given here wins over the file.
    if (!line.values(QStringLiteral("device")).isEmpty())
        values.removeIf([](const auto &value) { return value.first == QLatin1String("device"); });
    // `values` is a list of (name, value) pairs, so "--device A --device B" adds two pairs. The
    // file's pairs stay ahead of these.
    for (const QString &name : bridgeSettingNames()) {
        // An absent flag adds nothing, so a flag set true in the file stays true; only presence is
        // recorded here.
        if (name == kAllowCommands || name == kRecord) {
            if (line.flag(name))
                values.append({name, QStringLiteral("true")});
            continue;
        }
        for (const QString &value : line.values(name))
            values.append({name, value});
    }
    QString error;
    // hostName is passed through because the usage text gives the host name as the bridge id's
    // default.
    const std::optional<BridgeSettings> settings = readBridgeSettings(values, hostName, &error);
    if (!settings)
        return ParseError{error};
    return *settings;
}
