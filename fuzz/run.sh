#!/usr/bin/env bash
# Builds the fuzz targets in the clang sanitizer build and runs each for a bounded time from its seed
# corpus (fuzz/corpus/<target>/), as many at once as there are cores. A crash, a sanitizer report, a
# leak, a timeout or a broken invariant fails the run; the input that caused it is kept under
# BUILD-DIR/fuzz/artifacts/<target>/.
#
#   fuzz/run.sh [SECONDS] [BUILD-DIR]   seconds per target (default 60); build directory (default
#                                       build/sanitize, configured here with clang if it is not yet)
#
# New inputs found along the way collect in BUILD-DIR/fuzz/corpus/<target>/ and are reused by the next
# run; only the seeds and the inputs that once failed are committed. To replay one input:
#   build/sanitize/fuzz/<target> path/to/input
set -euo pipefail

cd "$(dirname "$0")/.."
seconds=${1:-60}
build=${2:-build/sanitize}
jobs=$(nproc 2>/dev/null || echo 2)

if [ ! -f "$build/build.ninja" ]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=Debug \
    -DOHMTRAIL_SANITIZE=ON -DOHMTRAIL_FUZZ=ON -DOHMTRAIL_BENCHMARKS=OFF >/dev/null
fi
if ! grep -q 'OHMTRAIL_FUZZ:BOOL=ON' "$build/CMakeCache.txt"; then
  echo "$build is not configured with OHMTRAIL_FUZZ=ON" >&2
  exit 2
fi
mapfile -t targets < <(grep -v '^$' "$build/fuzz/fuzzers.txt")
cmake --build "$build" --target "${targets[@]}"

results=$(mktemp -d)
trap 'rm -rf "$results"' EXIT

# Runs one target; its summary line goes to $results/<target>, and its failure report after it.
fuzz_one() {
  local target=$1
  local work="$build/fuzz/corpus/$target"
  local artifacts="$build/fuzz/artifacts/$target"
  local log="$build/fuzz/logs/$target.log"
  mkdir -p "$work" "$artifacts" "$(dirname "$log")"
  local options=(
    -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -detect_leaks=1
    -print_final_stats=1 -close_fd_mask=2 -artifact_prefix="$artifacts/"
  )
  [ -f "fuzz/dict/$target.dict" ] && options+=(-dict="fuzz/dict/$target.dict")

  local start=$SECONDS
  if "$build/fuzz/$target" "${options[@]}" "$work" "fuzz/corpus/$target" >"$log" 2>&1; then
    local runs peak cov
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
    peak=$(sed -n 's/^stat::peak_rss_mb: *//p' "$log")
    cov=$(grep -o 'cov: [0-9]*' "$log" | tail -1)
    printf '%-20s ok      %4ds  %9s runs  %s  peak %s MB\n' "$target" $((SECONDS - start)) "$runs" "$cov" \
      "$peak" >"$results/$target"
  else
    {
      printf '%-20s FAILED  %4ds  (log: %s)\n' "$target" $((SECONDS - start)) "$log"
      grep -E -A40 '^==[0-9]+==ERROR|^SUMMARY|invariant broken|runtime error|^ALARM|out-of-memory' "$log" |
        head -60 || tail -40 "$log"
      echo "input kept in: $(ls -t "$artifacts" | head -1 | sed "s|^|$artifacts/|")"
      echo "once fixed, copy it into fuzz/corpus/$target/ as a regression case"
    } >"$results/$target"
    return 1
  fi
}

running=0
for target in "${targets[@]}"; do
  if [ "$running" -ge "$jobs" ]; then
    wait -n || true
    running=$((running - 1))
  fi
  fuzz_one "$target" &
  running=$((running + 1))
done
wait || true

failed=()
for target in "${targets[@]}"; do
  cat "$results/$target" 2>/dev/null || echo "$target: no result"
  head -1 "$results/$target" 2>/dev/null | grep -q ' ok ' || failed+=("$target")
done
if [ ${#failed[@]} -gt 0 ]; then
  echo "fuzzing failed: ${failed[*]}" >&2
  exit 1
fi
