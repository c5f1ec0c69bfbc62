/*
 * Reads the options that apply to the whole program (simulation, verbosity, history file and
 * adapter) from a parsed command line, layering them on top of a base, and splits leading program
 * options off the argument list. The name lists feed both the declarations returned by
 * programValueOptions and programFlagOptions and the scan in splitLeadingOptions, so an option
 * added to one list is known to both. readProgramOptions stops at the first ParseError, so options
 * after a bad one are not checked.
 */
#include "program_options.h"

#include "cli/integer_argument.h"

#include <algorithm>
#include <limits>

namespace {

// Option names without the leading dashes, in the form the command line is looked up by.
const QString kSimulate = QStringLiteral("simulate");
const QString kVerbose = QStringLiteral("verbose");
const QString kSimUpperUuids = QStringLiteral("sim-upper-uuids");
const QString kSimGroup = QStringLiteral("sim-group");
const QString kSimName = QStringLiteral("sim-name");
const QString kSimId = QStringLiteral("sim-id");
const QString kSimSeed = QStringLiteral("sim-seed");
const QString kSimMtu = QStringLiteral("sim-mtu");
const QString kSimFault = QStringLiteral("sim-fault");
const QString kSimScenario = QStringLiteral("sim-scenario");
const QString kSimPacks = QStringLiteral("sim-packs");
const QString kHistoryFile = QStringLiteral("history-file");
const QString kAdapter = QStringLiteral("adapter");

// The simulation's value options; they decide simulationTuned and are also part of
// programValueOptions.
QStringList simulationValueOptions()
{
    return {kSimGroup, kSimName, kSimId, kSimSeed, kSimMtu, kSimFault, kSimScenario, kSimPacks};
}

// ATT allows 23..517.
constexpr int kMinMtu = 23;
// The bounds --sim-mtu is checked against by parseIntegerInRange.
constexpr int kMaxMtu = 517;

} // namespace

// Value options take an argument, either as --name=value or as the next argument.
QStringList programValueOptions()
{
    return simulationValueOptions() << kHistoryFile << kAdapter;
}

// Flags take no value; --simulate itself is not counted by simulationTuned.
QStringList programFlagOptions()
{
    return {kSimulate, kVerbose, kSimUpperUuids};
}

// Flags are OR-ed with base, so a flag set in base stays set; a value option given in line
// replaces the base value, and one not given leaves it as it was.
Parsed<ProgramOptions> readProgramOptions(const CommandLine &line, ProgramOptions base)
{
    ProgramOptions options = std::move(base);
    options.simulate = options.simulate || line.flag(kSimulate);
    options.verbose = options.verbose || line.flag(kVerbose);
    SimulationOptions &sim = options.simulation;
    sim.upperCaseUuids = sim.upperCaseUuids || line.flag(kSimUpperUuids);
    if (const auto group = line.option(kSimGroup)) {
        const Parsed<qint64> value =
            parseIntegerInRange(*group, SimulationOptions::kFirstGroup, SimulationOptions::kLastGroup,
                                QStringLiteral("--sim-group"));
        if (!value.ok())
            return ParseError{value.error()};
        sim.uuidGroup = int(value.value());
    }
    // The name is taken as given; an empty name is not refused here.
    if (const auto name = line.option(kSimName))
        sim.deviceName = *name;
    if (const auto id = line.option(kSimId)) {
        if (id->isEmpty())
            return ParseError{QStringLiteral("--sim-id must not be empty")};
        // An empty id is refused, and any other id is stored upper-cased, e.g. c0:ff:ee:00:00:01
        // becomes C0:FF:EE:00:00:01.
        sim.deviceId = id->toUpper();
    }
    // The range 0..4294967295 fits in qint64, so the cast to uint32 loses nothing.
    if (const auto seed = line.option(kSimSeed)) {
        const Parsed<qint64> value = parseIntegerInRange(*seed, 0, std::numeric_limits<std::uint32_t>::max(),
                                                         QStringLiteral("--sim-seed"));
        if (!value.ok())
            return ParseError{value.error()};
        sim.seed = std::uint32_t(value.value());
    }
    if (const auto mtu = line.option(kSimMtu)) {
        const Parsed<qint64> value = parseIntegerInRange(*mtu, kMinMtu, kMaxMtu, QStringLiteral("--sim-mtu"));
        if (!value.ok())
            return ParseError{value.error()};
        sim.mtu = int(value.value());
    }
    if (const auto packs = line.option(kSimPacks)) {
        const Parsed<qint64> value =
            parseIntegerInRange(*packs, SimulationOptions::kFirstPackCount, SimulationOptions::kLastPackCount,
                                QStringLiteral("--sim-packs"));
        if (!value.ok())
            return ParseError{value.error()};
        // The count goes on ProgramOptions itself, not on the first board's SimulationOptions.
        options.simPacks = int(value.value());
    }
    // --sim-fault may repeat; each occurrence is looked up, and repeats are dropped in order of
    // first appearance, e.g. write-refused, write-refused, write-reverts leaves two faults. Faults
    // already in base are kept.
    for (const QString &name : line.values(kSimFault)) {
        const std::optional<SimulationFault> fault = simulationFaultNamed(name);
        if (!fault)
            return ParseError{unknownSimulationFaultMessage(name)};
        if (!sim.faults.contains(*fault))
            sim.faults.append(*fault);
    }
    if (const auto name = line.option(kSimScenario)) {
        const std::optional<SimulationScenario> scenario = simulationScenarioNamed(*name);
        if (!scenario)
            return ParseError{unknownSimulationScenarioMessage(*name)};
        // A scenario given here replaces one from base.
        sim.scenario = scenario;
    }
    if (const auto file = line.option(kHistoryFile)) {
        if (file->isEmpty())
            return ParseError{QStringLiteral("--history-file needs a path")};
        options.historyFile = *file;
    }
    // The name is trimmed before it is checked and stored, so " hci1 " becomes hci1 and a name of
    // only blanks is refused.
    if (const auto adapter = line.option(kAdapter)) {
        if (adapter->trimmed().isEmpty())
            return ParseError{QStringLiteral("--adapter needs a name, hciN or the adapter's address")};
        options.adapter = adapter->trimmed();
    }
    const QStringList simValues = simulationValueOptions();
    // True when base was already tuned, when --sim-upper-uuids is set, or when any simulation
    // value option is present in line.options, whatever its value.
    options.simulationTuned = options.simulationTuned || line.flag(kSimUpperUuids) ||
                              std::any_of(simValues.cbegin(), simValues.cend(), [&line](const QString &name) {
                                  return line.options.contains(name);
                              });
    return options;
}

// Scans from the front while an argument starts with "--" and names a program option, and stops at
// anything else, including an unknown option such as --help or a bare "--". Trace: --simulate,
// --sim-mtu, 100, status gives i = 1, then 3, then stops, so options holds the first three and
// rest starts with status.
LeadingOptions splitLeadingOptions(const QStringList &arguments)
{
    const QStringList values = programValueOptions();
    const QStringList flags = programFlagOptions();
    qsizetype i = 0;
    while (i < arguments.size()) {
        const QString &argument = arguments[i];
        if (!argument.startsWith(QLatin1String("--")))
            break;
        const qsizetype equals = argument.indexOf(u'=');
        // For --sim-mtu=100 the '=' is at index 9, and mid(2, 7) gives sim-mtu; without '=',
        // mid(2, -1) takes the rest of the argument.
        const QString name = argument.mid(2, equals < 0 ? -1 : equals - 2);
        if (flags.contains(name)) {
            ++i;
        } else if (values.contains(name)) {
            // A value option without '=' also swallows the next argument, even one starting with
            // "--"; as the last argument it takes only itself. Values are not checked here.
            i += (equals < 0 && i + 1 < arguments.size()) ? 2 : 1;
        } else {
            break;
        }
    }
    return {arguments.first(i), arguments.mid(i)};
}

// The ranges and defaults in this text are not drawn from the constants above, so a change to
// those needs the text changed too.
QString programOptionsUsage()
{
    return QStringLiteral(
        "Program options, before the command or among the options of a live command:\n"
        "  --verbose           write the link's log ([BLE], [Settings]) to stderr\n"
        "  --history-file PATH the history file that status --watch --record, command,\n"
        "                      set and restore add to and history reads (default:\n"
        "                      history.sqlite in the app's data folder; with --simulate\n"
        "                      a history in memory, unless this is given); always a\n"
        "                      file name, never an SQLite URI\n"
        "  --adapter NAME      the Bluetooth adapter to use: hciN or its address (default:\n"
        "                      the system's default adapter); with --simulate only\n"
        "                      hci0, the simulated one\n"
        "  --simulate          talk to a virtual BMS instead of the Bluetooth adapter\n"
        "  --sim-group N       its serial bridge: UUID group 1..4 (0: no serial service)\n"
        "  --sim-name TEXT     its advertised name (default BMS-V16)\n"
        "  --sim-id ID         its identifier (default C0:FF:EE:00:00:01)\n"
        "  --sim-seed N        seed of its live values (default 1)\n"
        "  --sim-mtu N         the ATT MTU it grants, 23..517 (default 247)\n"
        "  --sim-upper-uuids   it reports UUIDs in upper case\n"
        "  --sim-fault NAME    it misbehaves, repeatable: write-refused (parameter writes\n"
        "                      get exception 0x04), write-ignores-one (the lowest changed\n"
        "                      register keeps its value), write-reverts (the old block\n"
        "                      is back 3 s later), notifications-refused\n"
        "  --sim-scenario NAME it plays a scripted course within its first 4 minutes:\n"
        "                      cell-overvoltage (cell 7 above 3.600 V for about a\n"
        "                      minute), overheat (MOS up to 84 °C and down again),\n"
        "                      protection (a level-1 protection for 30 s), flaky-link\n"
        "                      (drops every 40 s, back after about 5 s, once 45 s)\n"
        "  --sim-packs N       N boards in range at once, 1..8 (default 1): the first\n"
        "                      as above, the others with identifiers counted up from\n"
        "                      its own, -2, -3... after its name, the next seeds and\n"
        "                      capacities of 200, 280, 50, 150, 230, 120, 304 Ah (the\n"
        "                      first: 100 Ah); --sim-scenario plays on the first only");
}
