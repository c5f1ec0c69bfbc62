#!/bin/sh
# One MQTT bridge with 8 simulated packs at 1 Hz against a local broker, for a while, measured:
#
#   bench/bridge_soak.sh [CLI] [SECONDS]      (defaults: build/ohmtrail-cli, 600)
#
# Starts Debian's mosquitto on a free loopback port with its own configuration in a scratch directory,
# a subscriber (mosquitto_sub, Debian's mosquitto-clients) counting every message the bridge publishes,
# and `CLI --simulate --sim-packs 8 bridge --device ... x8 --mqtt mqtt://127.0.0.1:PORT` on the real
# clock. After a 20 s warm-up (links, first discovery) it samples the bridge every 10 s:
# - CPU: user + system time of all its threads (/proc/PID/stat fields 14 and 15) over the stretch, as a
#   share of one core;
# - memory: VmRSS at each sample (the first, the last, the highest), to see that it stays flat;
# - messages per second: what the subscriber received over the stretch (the bridge's own publications).
set -eu
cli=${1:-build/ohmtrail-cli}
seconds=${2:-600}
command -v mosquitto_sub >/dev/null || { echo "needs mosquitto_sub (apt install mosquitto-clients)" >&2; exit 2; }
scratch=$(mktemp -d)
trap 'kill $bridge $sub $broker 2>/dev/null; rm -rf "$scratch"' EXIT
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
printf 'listener %s 127.0.0.1\nallow_anonymous true\npersistence false\n' "$port" >"$scratch/mosquitto.conf"
/usr/sbin/mosquitto -c "$scratch/mosquitto.conf" >"$scratch/broker.log" 2>&1 &
broker=$!
sleep 1
mosquitto_sub -h 127.0.0.1 -p "$port" -t 'ohmtrail/#' -t 'homeassistant/#' -v >"$scratch/messages" &
sub=$!
devices=""
for i in 1 2 3 4 5 6 7 8; do devices="$devices --device C0:FF:EE:00:00:0$i"; done
# shellcheck disable=SC2086
HOME=$scratch XDG_CONFIG_HOME=$scratch "$cli" --simulate --sim-packs 8 bridge $devices \
  --mqtt "mqtt://127.0.0.1:$port" --bridge-id bench --lang en 2>"$scratch/bridge.err" &
bridge=$!
sleep 20
ticks() { awk '{print $14 + $15}' "/proc/$bridge/stat"; }
rss() { awk '/^VmRSS/ {print $2}' "/proc/$bridge/status"; }
hz=$(getconf CLK_TCK)
cpu0=$(ticks); msgs0=$(wc -l <"$scratch/messages"); start=$(date +%s.%N)
rss_first=$(rss); rss_max=$rss_first
elapsed=0
while [ "$elapsed" -lt "$seconds" ]; do
  sleep 10
  elapsed=$((elapsed + 10))
  now=$(rss)
  [ "$now" -gt "$rss_max" ] && rss_max=$now
done
cpu1=$(ticks); msgs1=$(wc -l <"$scratch/messages"); end=$(date +%s.%N)
rss_last=$(rss)
awk -v c0="$cpu0" -v c1="$cpu1" -v hz="$hz" -v t0="$start" -v t1="$end" -v m0="$msgs0" -v m1="$msgs1" \
    -v rf="$rss_first" -v rl="$rss_last" -v rm="$rss_max" 'BEGIN {
  span = t1 - t0
  printf "stretch %.0f s, 8 packs\n", span
  printf "CPU %.2f %% of one core\n", 100 * (c1 - c0) / hz / span
  printf "resident memory %.1f MB at the start, %.1f MB at the end, %.1f MB at most\n", rf / 1024, rl / 1024, rm / 1024
  printf "messages %.1f per second (%d in all)\n", (m1 - m0) / span, m1 - m0
}'
kill -TERM "$bridge"
wait "$bridge" && echo "bridge exited 0 after SIGTERM"
grep -c . "$scratch/bridge.err" >/dev/null && sed 's/^/bridge: /' "$scratch/bridge.err" | head -20
