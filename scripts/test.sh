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
# Display tests run beside each other, each on an X server of its own: one server per two cores,
# so that a widget test's waits keep the processor time they need (on 2 cores they take turns).
jobs="$(nproc)"
displays=$((jobs / 2))
[ "$displays" -ge 1 ] || displays=1
exec "$root/scripts/with-displays.sh" "$displays" "$PWD/test-displays.json" dbus-run-session -- \
  ctest --output-on-failure -j "$jobs" --timeout 300 --resource-spec-file "$PWD/test-displays.json" "${ctest_args[@]}"
