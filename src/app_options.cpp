/*
 * Turns the command line into AppOptions in a single pass. A flag sets its field, and an option
 * that takes a value reads the following argument through next(). A bad value or an unknown
 * argument writes options.error, a later error replaces an earlier one, and the scan goes on.
 * After the loop, two cross-checks reject --sim-history without --simulate or together with
 * --history-file. rendererToRequest then chooses the scene graph from the parsed option and from
 * whether the environment already names one.
 */
#include "app_options.h"

#include "sim/simulation_options.h"

AppOptions parseAppOptions(const QStringList &arguments)
{
    AppOptions options;
    // Index 0 is parsed like every other argument, so the caller must pass the arguments without
    // the program name.
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString &argument = arguments.at(i);
        // Returns the following argument and moves i past it, so the loop does not read it again;
        // at the end of the list it returns nullopt and i stays where it is. Example: a lone
        // "--sim-mtu" gives no value, so mtu is 0, ok is false and the error is set.
        const auto next = [&]() -> std::optional<QString> {
            if (i + 1 >= arguments.size())
                return std::nullopt;
            return arguments.at(++i);
        };
        if (argument == QLatin1String("--help") || argument == QLatin1String("-h")) {
            options.help = true;
        } else if (argument == QLatin1String("--simulate")) {
            options.simulate = true;
        } else if (argument == QLatin1String("--sim-unbound")) {
            options.simUnbound = true;
        } else if (argument == QLatin1String("--sim-group")) {
            bool ok = false;
            const std::optional<QString> value = next();
            const int group = value ? value->toInt(&ok) : 0;
            if (!ok || group < SimulationOptions::kFirstGroup || group > SimulationOptions::kLastGroup)
                options.error = QStringLiteral("--sim-group takes a number from %1 to %2")
                                    .arg(SimulationOptions::kFirstGroup)
                                    .arg(SimulationOptions::kLastGroup);
            options.simGroup = group;
        } else if (argument == QLatin1String("--sim-packs")) {
            bool ok = false;
            const std::optional<QString> value = next();
            const int packs = value ? value->toInt(&ok) : 0;
            if (!ok || packs < SimulationOptions::kFirstPackCount ||
                packs > SimulationOptions::kLastPackCount)
                options.error = QStringLiteral("--sim-packs takes a number from %1 to %2")
                                    .arg(SimulationOptions::kFirstPackCount)
                                    .arg(SimulationOptions::kLastPackCount);
            else
                options.simPacks = packs;
        } else if (argument == QLatin1String("--sim-fault")) {
            const QString name = next().value_or(QString());
            const std::optional<SimulationFault> fault = simulationFaultNamed(name);
            // A repeated fault is dropped, so each fault is listed once, in the order it was first
            // given; --sim-bridge works the same way.
            if (!fault)
                options.error = unknownSimulationFaultMessage(name);
            else if (!options.simFaults.contains(*fault))
                options.simFaults.append(*fault);
        } else if (argument == QLatin1String("--sim-mtu")) {
            bool ok = false;
            const std::optional<QString> value = next();
            const int mtu = value ? value->toInt(&ok) : 0;
            if (!ok || mtu < SimulationOptions::kMinMtu || mtu > SimulationOptions::kMaxMtu)
                options.error = QStringLiteral("--sim-mtu takes a number from %1 to %2")
                                    .arg(SimulationOptions::kMinMtu)
                                    .arg(SimulationOptions::kMaxMtu);
            else
                options.simMtu = mtu;
        } else if (argument == QLatin1String("--sim-bridge")) {
            const QString name = next().value_or(QString());
            const std::optional<SimulationBridge> bridge = simulationBridgeNamed(name);
            if (!bridge)
                options.error = unknownSimulationBridgeMessage(name);
            else if (!options.simBridges.contains(*bridge))
                options.simBridges.append(*bridge);
        } else if (argument == QLatin1String("--sim-scenario")) {
            const QString name = next().value_or(QString());
            options.simScenario = simulationScenarioNamed(name);
            if (!options.simScenario)
                options.error = unknownSimulationScenarioMessage(name);
        } else if (argument == QLatin1String("--sim-history")) {
            QString value = next().value_or(QString());
            // The value must end in 'd': "7d" is chopped to "7" and gives 7 days. "7" fails the
            // suffix test, "0d" is below 1, and "61d" is above kMaxSimHistoryDays (60); each of
            // these sets the error.
            bool ok = value.endsWith(u'd');
            const int days = ok ? value.chopped(1).toInt(&ok) : 0;
            if (!ok || days < 1 || days > AppOptions::kMaxSimHistoryDays)
                options.error = QStringLiteral("--sim-history takes a number of days from 1d to %1d, e.g. 7d")
                                    .arg(AppOptions::kMaxSimHistoryDays);
            else
                options.simHistoryDays = days;
        } else if (argument == QLatin1String("--route")) {
            // The route is taken as written, with no check; a missing value leaves it empty.
            options.initialRoute = next().value_or(QString());
        } else if (argument == QLatin1String("--theme")) {
            const QString value = next().value_or(QString());
            if (value == QLatin1String("light"))
                options.theme = AppOptions::Theme::Light;
            else if (value == QLatin1String("dark"))
                options.theme = AppOptions::Theme::Dark;
            else if (value == QLatin1String("system"))
                options.theme = AppOptions::Theme::System;
            else
                options.error = QStringLiteral("--theme takes light, dark or system");
        } else if (argument == QLatin1String("--renderer")) {
            const QString value = next().value_or(QString());
            if (value == QLatin1String("software"))
                options.renderer = AppOptions::Renderer::Software;
            else if (value == QLatin1String("gpu"))
                options.renderer = AppOptions::Renderer::Gpu;
            else
                options.error = QStringLiteral("--renderer takes software or gpu");
        } else if (argument == QLatin1String("--history-file")) {
            options.historyFile = next().value_or(QString());
            // A missing value gives an empty name, which sets the error here.
            if (options.historyFile->isEmpty())
                options.error = QStringLiteral("--history-file takes a file name");
        } else if (argument == QLatin1String("--adapter")) {
            // The value is trimmed first, so an argument made only of spaces counts as empty and
            // is rejected.
            options.adapter = next().value_or(QString()).trimmed();
            if (options.adapter->isEmpty())
                options.error =
                    QStringLiteral("--adapter takes an adapter's name (hci0, hci1, ...) or address");
        } else if (argument == QLatin1String("--screenshot")) {
            options.screenshotPath = next().value_or(QString());
            if (options.screenshotPath.isEmpty())
                options.error = QStringLiteral("--screenshot takes a file name");
        } else {
            options.error = QStringLiteral("unknown argument: ") + argument;
        }
    }
    // The generated past goes into the simulated run's in-memory history only, never into a file.
    if (options.error.isEmpty() && options.simHistoryDays > 0 && !options.simulate)
        options.error = QStringLiteral("--sim-history needs --simulate");
    else if (options.error.isEmpty() && options.simHistoryDays > 0 && options.historyFile)
        options.error = QStringLiteral("--sim-history fills the in-memory history: leave out --history-file");
    return options;
}

// An explicit --renderer wins. Otherwise, nullopt leaves the choice to the backend the environment
// names, and when the environment names none, the software scene graph is requested.
std::optional<AppOptions::Renderer> rendererToRequest(const AppOptions &options, bool environmentNamesOne)
{
    if (options.renderer)
        return options.renderer;
    if (environmentNamesOne)
        return std::nullopt;
    return AppOptions::Renderer::Software;
}
