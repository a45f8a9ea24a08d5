#!/usr/bin/env bash
# Start to first frame of the built program, median of 5 runs, warm and as a first start, on a
# display and a session bus of their own. Usage: bench/first_frame.sh [build folder]
set -euo pipefail
build="${1:-$(cd "$(dirname "$0")/.." && pwd)/build}"
exec xvfb-run -a -s "-screen 0 1600x1000x24" dbus-run-session -- "$build/bench/tolvek_bench" \
  --benchmark_filter='StartToFirstFrame' --benchmark_repetitions=5 \
  --benchmark_report_aggregates_only=true
