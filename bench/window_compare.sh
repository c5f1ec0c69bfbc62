#!/bin/sh
# Ohmtrail's window against a bare Qt Quick Controls window, side by side under one Xvfb server, with the
# software scene graph (QT_QUICK_BACKEND=software) and with the default backend (OpenGL through Mesa's
# llvmpipe under Xvfb):
#
#   bench/window_compare.sh [APP] [BARE] [SECONDS]
#       (OHMTRAIL_WINDOW_COMPARE_BACKENDS=software, or =default, measures one backend only)
#       (defaults: build/ohmtrail, build/bench_bare_window, 60; build the ohmtrail and bench_bare_window
#       targets first)
#
# APP runs as `APP --simulate --renderer software --history-file FILE` (`--renderer gpu` in the default
# pass): the overview page in front, connected to the simulated battery by itself, polling it once a
# second, its gauge animating, and recording each reading into a history file as a user's window does. BARE shows bench/bare_window.qml: the Material style, a
# window of the same 440 x 900, one item rotating for ever, driven from the GUI thread like the gauge.
#
# How each figure is taken:
# - First frame: from launching the program to the end of its first frame rendered and swapped. Neither
#   program reports it, so the script has Qt's render loop log its frames (the logging categories
#   qt.scenegraph.time.renderloop and qt.scenegraph.renderloop) with a wall-clock time stamp
#   (QT_MESSAGE_PATTERN) and takes the first frame the loop did not skip for want of an exposed window,
#   against the wall clock read just before the launch. One untimed start of each fills the caches (Mesa's
#   shader cache, Qt's pipeline cache, the page cache); then each starts 5 times, taking turns, and the
#   median is reported. The logging adds a few dozen lines before the first frame, alike for both.
#   The last start's own log line of that frame (sync, render and swap times) goes to stderr.
# - CPU: both run at once, without logging; after a 5 s warm-up, the user + system time of all their
#   threads (/proc/PID/stat fields 14 and 15) over the next SECONDS s, as a share of one core. The X
#   server's work for either window is not counted.
# - Memory: VmRSS at the end of that stretch and the peak VmHWM, from /proc/PID/status.
#
# Both run with LANG=C.UTF-8, a home directory of their own and the simulated board, so the app shows its
# Chinese texts (its choice when the system names no language it has).
#
# Targets for the app against the bare window: CPU at most 1.3x, resident memory at most 1.5x, first frame
# at most 1.5x as long.
set -eu
cd "$(dirname "$0")/.."
app=${1:-build/ohmtrail}
bare=${2:-build/bench_bare_window}
seconds=${3:-60}
warmup=5
runs=5
for program in "$app" "$bare"; do
    [ -x "$program" ] || { echo "no executable at $program" >&2; exit 2; }
done

if [ -z "${OHMTRAIL_WINDOW_COMPARE_XVFB:-}" ]; then
    command -v xvfb-run >/dev/null || { echo "xvfb-run is needed" >&2; exit 2; }
    OHMTRAIL_WINDOW_COMPARE_XVFB=1 exec xvfb-run -a -s "-screen 0 1280x800x24" "$0" "$app" "$bare" "$seconds"
fi

work=$(mktemp -d)
pids=""
cleanup() {
    for pid in $pids; do kill "$pid" 2>/dev/null || true; done
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM
# Settings, caches and runtime files of their own, shared by both programs.
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_CACHE_HOME="$work/home/.cache"
export XDG_RUNTIME_DIR="$work/run" TZ=UTC LANG=C.UTF-8 LC_ALL=C.UTF-8 QT_QPA_PLATFORM=xcb
mkdir -p "$HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
unset QT_LOGGING_RULES QT_MESSAGE_PATTERN QSG_INFO QSG_RENDER_LOOP QSG_RHI_BACKEND OHMTRAIL_SIM_CLOCK

hz=$(getconf CLK_TCK)
now() { date -u +%H:%M:%S.%N; }
cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }
status_kb() { awk -v key="$2:" '$1 == key { print $2 }' "/proc/$1/status"; }

# Milliseconds from the wall-clock time $1 (hh:mm:ss.nnn) to the first frame rendered in log $2, or nothing
# while there is none; with a third argument, that frame's log line instead.
first_frame_ms() {
    awk -v start="$1" -v line="${3:-}" '
        function seconds(clock,    part) { split(clock, part, ":"); return part[1] * 3600 + part[2] * 60 + part[3] }
        /window not ready, skipping render/ { skipped = 1; next }
        /syncAndRender: frame rendered in/ { if (skipped) { skipped = 0; next } found = 1 }
        /Frame rendered with .* renderloop/ { found = 1 }
        found && line != "" { print; exit }
        found {
            ms = (seconds($1) - seconds(start)) * 1000
            if (ms < 0) ms += 86400000
            printf "%.0f\n", ms
            exit
        }' "$2"
}

# Starts the program ($2...) with render-loop logging into log $1 and prints its first frame's time.
time_first_frame() {
    log=$1
    shift
    start=$(now)
    QT_LOGGING_RULES="qt.scenegraph.time.renderloop.debug=true;qt.scenegraph.renderloop.debug=true;qt.rhi.general.info=true" \
        QT_MESSAGE_PATTERN="%{time hh:mm:ss.zzz} %{category}: %{message}" "$@" >"$log" 2>&1 &
    pid=$!
    pids="$pids $pid"
    waited=0
    ms=""
    while [ -z "$ms" ] && [ "$waited" -lt 600 ]; do
        sleep 0.05
        waited=$((waited + 1))
        ms=$(first_frame_ms "$start" "$log")
    done
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
    echo "${ms:-NaN}"
}

median() { tr ' ' '\n' | grep . | sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

results="$work/results"
: >"$results"
for backend in ${OHMTRAIL_WINDOW_COMPARE_BACKENDS:-software default}; do
    # The app picks the software scene graph unless told otherwise; --renderer gpu gives it Qt's default.
    if [ "$backend" = software ]; then
        export QT_QUICK_BACKEND=software
        app_renderer=software
    else
        unset QT_QUICK_BACKEND
        app_renderer=gpu
    fi
    echo "== $backend: first frame, $runs starts each after one untimed start" >&2

    time_first_frame "$work/app.log" "$app" --simulate --renderer "$app_renderer" --history-file "$work/history.sqlite" >/dev/null
    time_first_frame "$work/bare.log" "$bare" >/dev/null
    app_ms=""
    bare_ms=""
    i=0
    while [ "$i" -lt "$runs" ]; do
        app_ms="$app_ms $(time_first_frame "$work/app.log" "$app" --simulate --renderer "$app_renderer" --history-file "$work/history.sqlite")"
        bare_ms="$bare_ms $(time_first_frame "$work/bare.log" "$bare")"
        i=$((i + 1))
    done
    echo "   app:$app_ms ms; bare:$bare_ms ms" >&2
    # The last start's first frame as the render loop logged it (sync, render and swap times).
    echo "   app's first frame: $(first_frame_ms 00:00:00 "$work/app.log" line | sed 's/.*rendered/rendered/')" >&2
    echo "   bare first frame:  $(first_frame_ms 00:00:00 "$work/bare.log" line | sed 's/.*rendered/rendered/')" >&2
    renderer=$(grep -o 'RENDERER: [^)]*)' "$work/bare.log" | head -1 || true)
    loop=$(grep -o "Frame rendered with '[a-z]*' renderloop" "$work/bare.log" | head -1 | cut -d"'" -f2 || true)
    [ -n "$loop" ] || loop=threaded
    echo "   render loop: $loop${renderer:+; $renderer}" >&2

    echo "== $backend: CPU and memory, both at once, ${warmup} s warm-up then $seconds s" >&2
    "$app" --simulate --renderer "$app_renderer" --history-file "$work/history.sqlite" >"$work/app.out" 2>&1 &
    app_pid=$!
    "$bare" >"$work/bare.out" 2>&1 &
    bare_pid=$!
    pids="$pids $app_pid $bare_pid"
    sleep "$warmup"
    xwininfo -root -tree | grep -E '"Ohmtrail"|"bare window"' | sed 's/^ */   window /' >&2 || true
    app_t0=$(cpu_ticks "$app_pid")
    bare_t0=$(cpu_ticks "$bare_pid")
    wall0=$(date +%s.%N)
    sleep "$seconds"
    app_t1=$(cpu_ticks "$app_pid")
    bare_t1=$(cpu_ticks "$bare_pid")
    wall1=$(date +%s.%N)
    app_rss=$(status_kb "$app_pid" VmRSS)
    app_hwm=$(status_kb "$app_pid" VmHWM)
    bare_rss=$(status_kb "$bare_pid" VmRSS)
    bare_hwm=$(status_kb "$bare_pid" VmHWM)
    kill "$app_pid" "$bare_pid"
    wait "$app_pid" 2>/dev/null || true
    wait "$bare_pid" 2>/dev/null || true

    echo "$backend $(echo "$app_ms" | median) $(echo "$bare_ms" | median) $app_t0 $app_t1 $bare_t0 $bare_t1" \
        "$wall0 $wall1 $app_rss $app_hwm $bare_rss $bare_hwm" >>"$results"
    if [ -s "$work/app.out" ]; then
        echo "   app output during the run (last lines):" >&2
        tail -n 3 "$work/app.out" | sed 's/^/     /' >&2
    fi
done

echo
awk -v hz="$hz" '
    function row(what, a, b, unit, goal,    ratio, verdict) {
        ratio = (b > 0) ? a / b : 0
        verdict = (goal == "") ? "" : ((ratio <= goal) ? "met" : "MISSED")
        printf "%-9s %-22s %10.1f %10.1f %9.2f   %s\n", backend, what " (" unit ")", a, b, ratio,
               (goal == "") ? "-" : ("<= " goal "  " verdict)
    }
    BEGIN {
        printf "%-9s %-22s %10s %10s %9s   %s\n", "backend", "figure", "app", "bare", "app/bare", "target"
    }
    {
        backend = $1
        wall = $9 - $8
        row("first frame", $2, $3, "ms", 1.5)
        row("CPU", 100 * ($5 - $4) / hz / wall, 100 * ($7 - $6) / hz / wall, "% of a core", 1.3)
        row("VmRSS at the end", $10 / 1024, $12 / 1024, "MB", 1.5)
        row("VmHWM", $11 / 1024, $13 / 1024, "MB", "")
    }' "$results"
