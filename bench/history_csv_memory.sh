#!/bin/sh
# Peak resident memory of `ohmtrail-cli history --csv` (and --json) over spans of growing length.
#
#   bench/history_csv_memory.sh [PATH-TO-OHMTRAIL-CLI] [HOURS]     (defaults: build/ohmtrail-cli, 48)
#
# Records HOURS of 1 Hz readings of the simulated board on virtual time into a history file of its own,
# then prints every raw row of the last hour, of half the readings and of all of them, as CSV and as
# JSON, each to /dev/null under /usr/bin/time -v. Reported per run: the rows printed, the peak resident
# memory and the wall time. Goal: the peak stays flat however many rows are printed.
set -eu
cd "$(dirname "$0")/.."
cli=${1:-build/ohmtrail-cli}
hours=${2:-48}
[ -x "$cli" ] || { echo "no executable at $cli (build the ohmtrail-cli target first)" >&2; exit 2; }
[ -x /usr/bin/time ] || { echo "no /usr/bin/time (apt-get install time)" >&2; exit 2; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export XDG_CONFIG_HOME="$work" HOME="$work"
file="$work/history.sqlite"

OHMTRAIL_SIM_CLOCK=virtual "$cli" --simulate --history-file "$file" \
    status --device C0:FF:EE:00:00:01 --watch --record --count $((hours * 3600)) --csv >/dev/null
last=$("$cli" --history-file "$file" history --devices --json --lang en |
    sed 's/.*"last":"\([^"]*\)".*/\1/')
end=$(date -u -d "$last" +%s)
before() { date -u -d "@$((end - $1 * 3600))" +%Y-%m-%dT%H:%M:%SZ; } # HOURS before the last reading

measure() { # label, then the history arguments
    label=$1
    shift
    /usr/bin/time -v "$cli" --history-file "$file" history --lang en "$@" 2>"$work/time" >"$work/out"
    rows=$(wc -l <"$work/out")
    awk -v label="$label" -v rows="$rows" '
        /Maximum resident set size/ { rss = $NF }
        /Elapsed \(wall clock\)/ { wall = $NF }
        END { printf "%-28s %8d lines  peak RSS %7d kB  %s\n", label, rows, rss, wall }' "$work/time"
}

for format in csv json; do
    measure "$format, the last hour" --"$format" --from "$(before 1)"
    measure "$format, half the readings" --"$format" --from "$(before $((hours / 2)))"
    measure "$format, all $hours hours" --"$format"
done
