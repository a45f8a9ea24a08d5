#!/usr/bin/env bash
# Runs a command beside a pool of virtual X servers, one per display test that may run at once.
#   scripts/with-displays.sh <count> <resource file> <command...>
# Writes the CTest resource file naming the servers (for ctest's resource file option) and
# sets DISPLAY to the first of them for anything else that wants a display. The servers end with
# the command.
set -euo pipefail
count="$1"
resources="$2"
shift 2
work="$(mktemp -d)"
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

displays=()
for i in $(seq 1 "$count"); do
  # Each server picks a free display number itself and writes it to fd 3 once it listens. It never
  # resets: a test that only polls the display (open, look, close) would otherwise reset it each
  # time its last client left, and a program it started could find no server in that moment.
  Xvfb -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp -noreset 3>"$work/display-$i" 2>"$work/xvfb-$i.log" &
  pids+=($!)
  for _ in $(seq 1 100); do
    [ -s "$work/display-$i" ] && break
    kill -0 "${pids[-1]}" 2>/dev/null || { cat "$work/xvfb-$i.log" >&2; echo "Xvfb did not start" >&2; exit 1; }
    sleep 0.05
  done
  [ -s "$work/display-$i" ] || { echo "Xvfb gave no display number" >&2; exit 1; }
  displays+=("$(tr -dc 0-9 <"$work/display-$i")")
done

{
  printf '{"version": {"major": 1, "minor": 0}, "local": [{"display": ['
  sep=""
  for d in "${displays[@]}"; do
    printf '%s{"id": "%s", "slots": 1}' "$sep" "$d"
    sep=", "
  done
  printf ']}]}\n'
} >"$resources"

export DISPLAY=":${displays[0]}"
"$@"
