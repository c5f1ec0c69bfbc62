#!/bin/sh
# Builds the benchmarks optimised (-O2) into build/bench and runs them; arguments go to the benchmark.
set -eu
cd "$(dirname "$0")/.."
cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG" \
    -DOHMTRAIL_BENCHMARKS=ON
cmake --build build/bench --target bench_protocol
exec build/bench/bench_protocol "$@"
