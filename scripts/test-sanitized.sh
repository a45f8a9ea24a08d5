#!/usr/bin/env bash
# Builds the unit and loopback tests with AddressSanitizer, LeakSanitizer and
# UndefinedBehaviorSanitizer into build-asan/ (or $ASAN_BUILD_DIR) and runs them. Any report fails
# its test. The display tests stay out by default: they build the whole interface a second time,
# which CI's time does not allow (see .ci/run).
#   --core      only the core layers' tests (base, l10n, core/*: label core), which CI runs by default
#   --display   only the display tests (not the slow ones), each on a virtual X server of its own
# Other arguments go to cmake.
set -euo pipefail
targets=(tolvek_headless_tests tolvek_video_player_linux_plugin)
labels='unit|loopback'
excluded='slow|display'
display=0
cmake_args=()
for arg in "$@"; do
  case "$arg" in
    --core) targets=(tolvek_core_tests); labels=core ;;
    --display) targets=(tolvek_display_tests tolvek_video_player_linux_plugin); labels=display; excluded=slow; display=1 ;;
    *) cmake_args+=("$arg") ;;
  esac
done
# TOLVEK_JOBS: parallel compile and test jobs (default: one per core).
jobs="${TOLVEK_JOBS:-$(nproc)}"
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${ASAN_BUILD_DIR:-$root/build-asan}"
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$root}"
# -O1 without debug info keeps the build and the instrumented tests quick; the checks are the
# same and reports still name the functions (SANITIZE_DEBUG=-g adds files and lines). Assertions
# stay on.
flags="-O1 ${SANITIZE_DEBUG:-}"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="$flags" \
  -DCMAKE_C_FLAGS_RELWITHDEBINFO="$flags" -DTOLVEK_SANITIZE=ON -DTOLVEK_WERROR=ON -DTOLVEK_TESTS=ON "${cmake_args[@]}"
cmake --build "$build" -j "$jobs" --target "${targets[@]}"
cd "$build"
export TZ="${TZ:-UTC}"
# Leaks that system libraries make once at start-up (type systems, caches held for the
# process) are not ours: scripts/lsan.supp names them.
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0:detect_stack_use_after_return=0:strict_string_checks=0}"
export LSAN_OPTIONS="${LSAN_OPTIONS:-suppressions=$root/scripts/lsan.supp:print_suppressions=0}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
ctest_args=(--output-on-failure -j "$jobs" --timeout 600 -L "$labels" -LE "$excluded")
if [ "$display" = 1 ]; then
  # One X server per two jobs, as scripts/test.sh does.
  displays=$((jobs / 2))
  [ "$displays" -ge 1 ] || displays=1
  exec "$root/scripts/with-displays.sh" "$displays" "$PWD/test-displays.json" dbus-run-session -- \
    ctest "${ctest_args[@]}" --resource-spec-file "$PWD/test-displays.json"
fi
exec dbus-run-session -- ctest "${ctest_args[@]}"
