#!/usr/bin/env bash
# Installs what is missing, builds everything with warnings as errors and runs every test
# under a virtual display and a private session bus.
#   --quick   leaves out the tests labelled slow (fuzzing, the ThreadSanitizer build)
# Other arguments go to cmake.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
ctest_args=()
cmake_args=()
for arg in "$@"; do
  case "$arg" in
    --quick) ctest_args+=(-LE slow) ;;
    *) cmake_args+=("$arg") ;;
  esac
done
"$root/scripts/install-deps.sh"
BUILD_DIR="${BUILD_DIR:-$root/build}" "$root/scripts/build.sh" -DTOLVEK_WERROR=ON -DTOLVEK_TESTS=ON "${cmake_args[@]}"
cd "${BUILD_DIR:-$root/build}"
export TZ="${TZ:-UTC}"
# One X server per test slot: display tests run beside each other, each on its own server.
jobs="$(nproc)"
exec "$root/scripts/with-displays.sh" "$jobs" "$PWD/test-displays.json" dbus-run-session -- \
  ctest --output-on-failure -j "$jobs" --timeout 300 --resource-spec-file "$PWD/test-displays.json" "${ctest_args[@]}"
