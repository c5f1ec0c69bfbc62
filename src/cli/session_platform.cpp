/*
 * Builds the machine-side parts of a live session from the program options. Each function picks
 * the simulated variant when --simulate is set, and the real Bluetooth or system one otherwise.
 * The adapter and its problem are learned only from a QtBleCentral, found by dynamic_cast; any
 * other central gives no adapter and no problem.
 */
#include "session_platform.h"

#include "platform/history_file.h"
#include "platform/qt_ble_central.h"
#include "platform/system_clock.h"
#include "sim/simulated_adapter.h"
#include "sim/simulated_bank.h"
#include "sim/virtual_clock.h"

#include <cstdio>

std::unique_ptr<Clock> makeSessionClock(const ProgramOptions &options)
{
    // Needs both --simulate and OHMTRAIL_SIM_CLOCK=virtual; any other value keeps the system
    // clock.
    if (options.simulate && qEnvironmentVariable("OHMTRAIL_SIM_CLOCK") == QLatin1String("virtual"))
        return std::make_unique<VirtualClock>();
    return std::make_unique<SystemClock>();
}

std::unique_ptr<BleCentral> makeSessionCentral(const ProgramOptions &options, Clock &clock)
{
    if (options.simulate)
        return makeSimulatedCentral(clock, options.simulation, options.simPacks);
    // An empty adapter name is passed when --adapter was not given.
    return std::make_unique<QtBleCentral>(options.adapter.value_or(QString()));
}

std::optional<BluetoothAdapter> sessionAdapter(const ProgramOptions &options, const BleCentral &central)
{
    if (options.simulate)
        return simulatedAdapter();
    const auto *bluetooth = dynamic_cast<const QtBleCentral *>(&central);
    return bluetooth ? bluetooth->adapterInUse() : std::nullopt;
}

QString sessionAdapterProblem(const ProgramOptions &options, const BleCentral &central)
{
    if (options.simulate)
        return simulatedAdapterProblem(options.adapter);
    const auto *bluetooth = dynamic_cast<const QtBleCentral *>(&central);
    return bluetooth ? bluetooth->adapterChoiceProblem() : QString();
}

QString recordingPath(const ProgramOptions &options)
{
    if (options.historyFile)
        return *options.historyFile;
    return options.simulate ? QString::fromLatin1(kInMemoryHistory) : defaultHistoryFilePath();
}

std::optional<QString> environmentVariable(const QString &name)
{
    // Converted to the local 8-bit encoding for Qt's environment functions. A variable that is set
    // but empty gives an empty string, not nullopt.
    const QByteArray key = name.toLocal8Bit();
    if (!qEnvironmentVariableIsSet(key.constData()))
        return std::nullopt;
    return qEnvironmentVariable(key.constData());
}

bool writeStream(std::FILE *stream, const QByteArray &bytes)
{
    // The stream is flushed even after a short write. The result is false when the write was short
    // or the flush failed.
    const bool written =
        std::fwrite(bytes.constData(), 1, std::size_t(bytes.size()), stream) == std::size_t(bytes.size());
    return std::fflush(stream) == 0 && written;
}

HistoryRecorder::Timing recorderTiming(const Clock &clock)
{
    HistoryRecorder::Timing timing;
    if (dynamic_cast<const VirtualClock *>(&clock))
        timing.lockWait = std::chrono::milliseconds(0);
    return timing;
}
