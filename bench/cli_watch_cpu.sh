#!/bin/sh
# CPU time and resident memory of `ohmtrail-cli --simulate status --watch` over a stretch of real time.
#
#   bench/cli_watch_cpu.sh [PATH-TO-OHMTRAIL-CLI] [SECONDS]     (defaults: build/ohmtrail-cli, 60)
#
# The watch polls the virtual BMS once a second on the real clock, as it would a real one. Reported:
# the CPU time (user + system) the process used over the whole run and its share of the wall time (goal:
# under 1 %), the resident memory a few seconds in and at the end (goal: flat), the answers printed, and
# the exit status after SIGINT (goal: 0).
set -eu
cd "$(dirname "$0")/.."
cli=${1:-build/ohmtrail-cli}
seconds=${2:-60}
warmup=3
[ -x "$cli" ] || { echo "no executable at $cli (build the ohmtrail-cli target first)" >&2; exit 2; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# A settings directory of its own, so the user's settings are neither read nor written.
export XDG_CONFIG_HOME="$work" HOME="$work"
unset OHMTRAIL_SIM_CLOCK

rss_kb() { awk '/^VmRSS:/ { print $2 }' "/proc/$1/status"; }
# utime + stime, fields 14 and 15 of /proc/PID/stat, in clock ticks (the name field holds no blanks here).
cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }

"$cli" --simulate status --device C0:FF:EE:00:00:01 --watch --json >"$work/out" 2>"$work/err" &
pid=$!
start=$(date +%s.%N)
sleep "$warmup"
rss_start=$(rss_kb "$pid")
ticks_start=$(cpu_ticks "$pid")
sleep $((seconds - warmup))
rss_end=$(rss_kb "$pid")
ticks_end=$(cpu_ticks "$pid")
end=$(date +%s.%N)
kill -INT "$pid"
status=0
wait "$pid" || status=$?

hz=$(getconf CLK_TCK)
awk -v t0="$ticks_start" -v t1="$ticks_end" -v hz="$hz" -v a="$start" -v b="$end" -v w="$warmup" \
    -v r0="$rss_start" -v r1="$rss_end" -v n="$(wc -l <"$work/out")" -v s="$status" 'BEGIN {
    wall = b - a
    printf "wall time            %.1f s\n", wall
    printf "CPU time, whole run  %.2f s = %.3f %% of the wall time (goal: under 1 %%)\n", t1 / hz, 100 * t1 / hz / wall
    printf "CPU time, after %d s  %.2f s = %.3f %% of %.1f s\n", w, (t1 - t0) / hz, 100 * (t1 - t0) / hz / (wall - w), wall - w
    printf "resident memory      %d kB at %d s, %d kB at the end (%+d kB)\n", r0, w, r1, r1 - r0
    printf "answers printed      %d\n", n
    printf "exit status          %d after SIGINT\n", s
}'
[ -s "$work/err" ] && { echo "stderr:"; cat "$work/err"; }
exit "$status"
