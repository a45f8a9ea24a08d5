#!/usr/bin/env bash
# Installs what is missing, builds and starts the program (under a virtual display when there
# is no display).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/install-deps.sh"
BUILD_DIR="${BUILD_DIR:-$root/build}" "$root/scripts/build.sh" -DTOLVEK_TESTS=OFF
bin="${BUILD_DIR:-$root/build}/bundle/tolvek"
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1600x1000x24" dbus-run-session -- "$bin" "$@"
fi
exec "$bin" "$@"
