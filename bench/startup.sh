#!/usr/bin/env bash
# Start-up benchmark (not a test): warm start of tolvek to its first mapped window, and its
# anonymous proportional memory (Pss_Anon of /proc/<pid>/smaps_rollup) 10 s later, the median of
# 5 runs, each with a fresh HOME, under its own Xvfb and session bus. A bare GTK 3 window with one
# label (GL off) is measured the same way in the same run as the yardstick.
#
# Then tolvek against the demo server (build/demo_server/tolvek_demo_server, started here on
# loopback): start to the mapped sign-in screen (its card's colour on the window), Pss_Anon 10 s
# later on that screen, then it signs in to the demo account by typing into the window (xdotool)
# and Pss_Anon is read 10 s after the session is stored.
#
#   bench/startup.sh [build folder]        (default: build)
#   RUNS=5 SETTLE_SECONDS=10               (the defaults)
#
# Needs xvfb, dbus, gnome-keyring, xdotool, a C compiler and the GTK and X11 development files.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "${1:-$root/build}" && pwd)"
runs="${RUNS:-5}"
settle="${SETTLE_SECONDS:-10}"

if [ -z "${TOLVEK_BENCH_INSIDE:-}" ]; then
  tools="$build/bench-startup"
  mkdir -p "$tools"
  cc -O2 -o "$tools/first_map" "$root/bench/startup/first_map.c" $(pkg-config --cflags --libs x11)
  cc -O2 -o "$tools/bare_window" "$root/bench/startup/bare_window.c" $(pkg-config --cflags --libs gtk+-3.0)
  export TOLVEK_BENCH_INSIDE=1 TOLVEK_BENCH_TOOLS="$tools"
  exec xvfb-run -a -s "-screen 0 1600x1000x24" dbus-run-session -- "$0" "$build"
fi

tools="$TOLVEK_BENCH_TOOLS"
program="$build/bundle/tolvek"
# GStreamer's plug-in registry is a machine-wide cache in spirit: kept from the warm-up run on,
# so that a fresh HOME does not mean a fresh scan of every plug-in.
export GST_REGISTRY="$tools/gst-registry.bin"

# One run: prints "<seconds to first map> <Pss_Anon in KiB>".
measure() {
  local home pid seconds pss
  home="$(mktemp -d)"
  read -r seconds pid < <(env HOME="$home" XDG_DATA_HOME="$home/.local/share" XDG_CACHE_HOME="$home/.cache" \
    XDG_CONFIG_HOME="$home/.config" TOLVEK_DATA_DIR="$home/tolvek" GDK_GL=disable "$tools/first_map" "$@")
  sleep "$settle"
  pss="$(awk '/^Pss_Anon:/ {print $2}' "/proc/$pid/smaps_rollup")"
  kill "$pid"
  wait "$pid" 2>/dev/null || true
  rm -rf --one-file-system "$home"
  echo "$seconds $pss"
}

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

report() {
  local name="$1"
  shift
  local results=()
  measure "$@" >/dev/null  # warm the caches
  for _ in $(seq "$runs"); do results+=("$(measure "$@")"); done
  local t m
  t="$(printf '%s\n' "${results[@]}" | awk '{print $1}' | median)"
  m="$(printf '%s\n' "${results[@]}" | awk '{print $2}' | median)"
  printf '%-12s first window %.3f s   Pss_Anon %.1f MiB   (runs: %s)\n' "$name" "$t" "$(echo "$m / 1024" | bc -l)" \
    "$(printf '%s\n' "${results[@]}" | awk '{printf "%s/%dK ", $1, $2}')"
}

report "bare GTK" "$tools/bare_window"
report "tolvek" "$program"

# ---- the sign-in screen and the signed-in program, on the demo server ----
demo="$build/demo_server/tolvek_demo_server"
if [ ! -x "$demo" ] || ! command -v xdotool >/dev/null; then
  echo "sign-in measures skipped: needs $demo and xdotool"
  exit 0
fi
# The session's token goes to the desktop's secret store: one keyring for all runs.
keyring_home="$(mktemp -d)"
mkdir -p "$keyring_home/.local/share/keyrings"
eval "$(HOME="$keyring_home" XDG_DATA_HOME="$keyring_home/.local/share" \
  sh -c 'echo bench | gnome-keyring-daemon --unlock --components=secrets')"
export GNOME_KEYRING_CONTROL
demo_out="$(mktemp)"
"$demo" 0 >"$demo_out" &
demo_pid=$!
trap 'kill "$demo_pid" 2>/dev/null || true; rm -f "$demo_out"; rm -rf --one-file-system "$keyring_home"' EXIT
for _ in $(seq 500); do grep -q '^listening on ' "$demo_out" && break; sleep 0.01; done
server="$(sed -n 's/^listening on //p' "$demo_out")"
# "account: <user> / <password> (...)"
read -r demo_user demo_password < <(sed -n 's/^account: \([^ ]*\) \/ \([^ ]*\).*/\1 \2/p' "$demo_out")

# One run: prints "<seconds to first map> <seconds to the sign-in card> <Pss_Anon there> <Pss_Anon signed in>".
measure_signin() {
  local home pid map card pss_login pss_signed wid
  home="$(mktemp -d)"
  read -r map pid card < <(env HOME="$home" XDG_DATA_HOME="$home/.local/share" XDG_CACHE_HOME="$home/.cache" \
    XDG_CONFIG_HOME="$home/.config" TOLVEK_DATA_DIR="$home/tolvek" TOLVEK_HOMESERVER="$server" GDK_GL=disable \
    FIRST_MAP_COLOUR=2b2d31 "$tools/first_map" "$program")
  sleep "$settle"
  pss_login="$(awk '/^Pss_Anon:/ {print $2}' "/proc/$pid/smaps_rollup")"
  wid="$(xdotool search --pid "$pid" --onlyvisible | head -n 1)"
  xdotool windowfocus "$wid"
  xdotool type --delay 5 "$demo_user"
  xdotool key Tab
  xdotool type --delay 5 "$demo_password"
  xdotool key Return
  pss_signed=-1
  for _ in $(seq 300); do
    if grep -rqs "@$demo_user:" "$home/tolvek"; then
      sleep "$settle"
      pss_signed="$(awk '/^Pss_Anon:/ {print $2}' "/proc/$pid/smaps_rollup")"
      break
    fi
    sleep 0.1
  done
  kill "$pid"
  wait "$pid" 2>/dev/null || true
  rm -rf --one-file-system "$home"
  echo "$map $card $pss_login $pss_signed"
}

measure_signin >/dev/null  # warm the caches
results=()
for _ in $(seq "$runs"); do results+=("$(measure_signin)"); done
column_median() { printf '%s\n' "${results[@]}" | awk -v c="$1" '{print $c}' | median; }
printf '%-12s sign-in screen %.3f s   Pss_Anon there %.1f MiB   signed in %.1f MiB   (runs: %s)\n' "tolvek" \
  "$(column_median 2)" "$(echo "$(column_median 3) / 1024" | bc -l)" "$(echo "$(column_median 4) / 1024" | bc -l)" \
  "$(printf '%s\n' "${results[@]}" | awk '{printf "%s/%s/%dK/%dK ", $1, $2, $3, $4}')"
