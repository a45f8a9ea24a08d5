#!/usr/bin/env bash
# Installs what is missing, builds and starts the program (under a virtual display, with a
# session bus and a keyring of its own for that run, when there is no display).
#
# Without TOLVEK_HOMESERVER it first starts the demo server on 127.0.0.1 (its state lives in
# ${XDG_DATA_HOME:-~/.local/share}/tolvek-demo), points the program at it, and stops it when the
# program exits or the script is interrupted. With TOLVEK_HOMESERVER set, the program talks to
# that server and no demo server runs.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/install-deps.sh"
build="${BUILD_DIR:-$root/build}"
BUILD_DIR="$build" "$root/scripts/build.sh" -DTOLVEK_TESTS=OFF

program=("$build/bundle/tolvek" "$@")
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  program=(xvfb-run -a -s "-screen 0 1600x1000x24" dbus-run-session --
           "$root/scripts/with-session-keyring.sh" "${program[@]}")
fi

if [ -n "${TOLVEK_HOMESERVER:-}" ]; then
  exec "${program[@]}"
fi

exec "$root/scripts/with-demo-server.sh" "$build/demo_server/tolvek_demo_server" "${program[@]}"
