#pragma once

#include "cli/program_options.h"
#include "core/ble/adapter_choice.h"
#include "providers/history_recorder.h"

#include <QByteArray>
#include <QString>
#include <memory>
#include <optional>

class BleCentral;
class Clock;

// What a live run is made of on this machine: the clock (virtual when simulating with
// OHMTRAIL_SIM_CLOCK=virtual), the central (the simulated boards, or Bluetooth).
std::unique_ptr<Clock> makeSessionClock(const ProgramOptions &options);
std::unique_ptr<BleCentral> makeSessionCentral(const ProgramOptions &options, Clock &clock);

// The adapter a live run works through, when known; with --simulate the simulated one.
std::optional<BluetoothAdapter> sessionAdapter(const ProgramOptions &options, const BleCentral &central);
// Why the --adapter given cannot be used (it is not present), naming the adapters that are; empty when it
// can, or none was given.
QString sessionAdapterProblem(const ProgramOptions &options, const BleCentral &central);

// The history a live run adds to: --history-file, else one in memory for simulated boards (a demo never
// fills the user's history), else the app's.
QString recordingPath(const ProgramOptions &options);

// An environment variable, nullopt when unset.
std::optional<QString> environmentVariable(const QString &name);
// Writes and flushes; false when the stream is closed.
bool writeStream(std::FILE *stream, const QByteArray &bytes);

// How a live run's recorders commit. On the virtual clock a commit does not block for another writer's
// lock: the retries on the clock do the waiting, so a lock held for an hour of virtual time costs no
// real time.
HistoryRecorder::Timing recorderTiming(const Clock &clock);
