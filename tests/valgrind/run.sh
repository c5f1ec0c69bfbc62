#!/usr/bin/env bash
# ohmtrail-cli's live commands on the simulated BMS, each once under valgrind memcheck: any memory error
# or definite leak fails the run. A few offline commands come first, as a baseline for the harness.
#
#   tests/valgrind/run.sh [PATH-TO-OHMTRAIL-CLI]      (default build/ohmtrail-cli)
#
# The simulation runs on virtual time (OHMTRAIL_SIM_CLOCK=virtual), so waits of seconds cost nothing,
# and against an empty settings directory, so the user's own settings are neither read nor written.
set -euo pipefail

cd "$(dirname "$0")/../.."
cli=$(realpath "${1:-build/ohmtrail-cli}")
device=C0:FF:EE:00:00:01
status_answer="FE 03 B8 $(printf '00 %.0s' $(seq 184)) 00 00"

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
export XDG_CONFIG_HOME="$scratch/config" HOME="$scratch"
export OHMTRAIL_SIM_CLOCK=virtual OHMTRAIL_ADMIN_PASSWORD=5274 LANG=C.UTF-8 LC_ALL=C.UTF-8 TZ=UTC

runs=(
  "frame status"
  "decode --lang en $status_answer"
  "--simulate scan --seconds 3"
  "--simulate status --device $device"
  "--simulate status --device $device --watch --count 3 --json"
  "--simulate params --device $device --json"
  "--simulate set --device $device 6=58.40 5=off 42=-20"
  "--simulate command --device $device charge-mos off"
  "--simulate command --device $device --yes current-cal"
  "--simulate --sim-mtu 23 --sim-bridge pieces-delayed --sim-bridge coalesced --sim-bridge noise status --device $device --csv"
  "--simulate --sim-group 0 status --device $device"
  "--simulate --sim-scenario flaky-link alarms --device $device --count 200 --json"
)
# At MTU 23 the status answer arrives in 20-byte pieces, delayed, coalesced and after stray bytes, and is
# joined. One run must fail cleanly: with group 0 the board offers no serial service.
expected_status=(0 0 0 0 0 0 0 0 0 0 1 0)

failed=0
for i in "${!runs[@]}"; do
  read -r -a arguments <<<"${runs[$i]}"
  log="$scratch/valgrind-$i.log"
  start=$SECONDS
  status=0
  valgrind --error-exitcode=99 --leak-check=full --errors-for-leak-kinds=definite \
    --show-leak-kinds=definite --num-callers=30 --log-file="$log" \
    "$cli" "${arguments[@]}" >"$scratch/out-$i.txt" 2>"$scratch/err-$i.txt" </dev/null || status=$?
  summary=$(grep -E 'ERROR SUMMARY|definitely lost' "$log" | sed 's/^==[0-9]*== //' | tr '\n' ' ')
  if [ "$status" -eq 99 ] || ! grep -q 'ERROR SUMMARY: 0 errors' "$log"; then
    echo "FAILED  ${runs[$i]:0:60}  (${summary})"
    cat "$log"
    failed=1
  elif [ "$status" -ne "${expected_status[$i]}" ]; then
    echo "FAILED  ${runs[$i]:0:60}  exit status $status, expected ${expected_status[$i]}"
    cat "$scratch/err-$i.txt"
    failed=1
  else
    lost=$(grep -o 'definitely lost: [0-9,]* bytes' "$log" || echo 'definitely lost: 0 bytes')
    printf 'ok  %3ds  %-26s %s\n' $((SECONDS - start)) "$lost" "${runs[$i]:0:70}"
  fi
done
exit $failed
