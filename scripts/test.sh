#!/usr/bin/env bash
# Installs what is missing, builds everything with warnings as errors and runs every test
# under a virtual display and a private session bus.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/install-deps.sh"
BUILD_DIR="${BUILD_DIR:-$root/build}" "$root/scripts/build.sh" -DTOLVEK_WERROR=ON -DTOLVEK_TESTS=ON "$@"
cd "${BUILD_DIR:-$root/build}"
export TZ="${TZ:-UTC}"
exec xvfb-run -a -s "-screen 0 1600x1000x24" dbus-run-session -- \
  ctest --output-on-failure -j "$(nproc)" --timeout 300
