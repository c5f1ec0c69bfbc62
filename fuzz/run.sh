#!/usr/bin/env bash
# Builds the fuzz targets with clang into build/fuzz and runs each for a bounded time from its seed
# corpus (fuzz/corpus/<target>/). A crash, a sanitizer report, a leak, a timeout or a broken invariant
# fails the run; the input that caused it is kept under build/fuzz/artifacts/<target>/.
#
#   fuzz/run.sh [SECONDS]   seconds per target (default 60)
#
# New inputs found along the way collect in build/fuzz/corpus/<target>/ and are reused by the next run;
# only the seeds and the inputs that once failed are committed. To replay one input:
#   build/fuzz/<target> path/to/input
set -euo pipefail

cd "$(dirname "$0")/.."
seconds=${1:-60}
build=build/fuzz
jobs=$(nproc 2>/dev/null || echo 2)

if [ ! -f "$build/build.ninja" ]; then
  cmake -S fuzz -B "$build" -G Ninja -DCMAKE_CXX_COMPILER=clang++ >/dev/null
fi
cmake --build "$build" -j "$jobs"

failed=()
while read -r target; do
  [ -n "$target" ] || continue
  work="$build/corpus/$target"
  artifacts="$build/artifacts/$target"
  log="$build/logs/$target.log"
  mkdir -p "$work" "$artifacts" "$(dirname "$log")"
  options=(
    -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -detect_leaks=1
    -print_final_stats=1 -close_fd_mask=2 -artifact_prefix="$artifacts/"
  )
  [ -f "fuzz/dict/$target.dict" ] && options+=(-dict="fuzz/dict/$target.dict")

  start=$SECONDS
  if "$build/$target" "${options[@]}" "$work" "fuzz/corpus/$target" >"$log" 2>&1; then
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
    peak=$(sed -n 's/^stat::peak_rss_mb: *//p' "$log")
    cov=$(grep -o 'cov: [0-9]*' "$log" | tail -1)
    printf '%-20s ok      %4ds  %9s runs  %s  peak %s MB\n' "$target" $((SECONDS - start)) "$runs" "$cov" "$peak"
  else
    printf '%-20s FAILED  %4ds  (log: %s)\n' "$target" $((SECONDS - start)) "$log"
    grep -E -A40 '^==[0-9]+==ERROR|^SUMMARY|invariant broken|runtime error|^ALARM|out-of-memory' "$log" | head -60 || tail -40 "$log"
    echo "input kept in: $(ls -t "$artifacts" | head -1 | sed "s|^|$artifacts/|")"
    echo "once fixed, copy it into fuzz/corpus/$target/ as a regression case"
    failed+=("$target")
  fi
done <"$build/fuzzers.txt"

if [ ${#failed[@]} -gt 0 ]; then
  echo "fuzzing failed: ${failed[*]}" >&2
  exit 1
fi
