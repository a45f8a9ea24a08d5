#!/usr/bin/env bash
# Start-up benchmark (not a test): warm start of tolvek to its first mapped window, and its
# anonymous proportional memory (Pss_Anon of /proc/<pid>/smaps_rollup) 10 s later, the median of
# 5 runs, each with a fresh HOME, under its own Xvfb and session bus. A bare GTK 3 window with one
# label (GL off) is measured the same way in the same run as the yardstick.
#
#   bench/startup.sh [build folder]        (default: build)
#   RUNS=5 SETTLE_SECONDS=10               (the defaults)
#
# Needs xvfb, dbus, a C compiler and the GTK and X11 development files.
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
