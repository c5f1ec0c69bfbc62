#!/bin/sh
# Builds the benchmarks optimised (-O2) into build-bench and runs them; arguments go to the Google
# Benchmark programs.
set -eu
cd "$(dirname "$0")/.."
cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG" \
    -DOHMTRAIL_BENCHMARKS=ON
cmake --build build-bench --target bench_protocol bench_answer_joiner bench_alarm_engine bench_poll bench_ble_round_trip bench_gauge bench_history_chart bench_recorded_history
build-bench/bench_protocol "$@"
build-bench/bench_answer_joiner "$@"
build-bench/bench_alarm_engine "$@"
build-bench/bench_poll "$@"
build-bench/bench_gauge "$@"
QT_QPA_PLATFORM=offscreen build-bench/bench_history_chart "$@"
build-bench/bench_recorded_history "$@"
build-bench/bench_ble_round_trip
