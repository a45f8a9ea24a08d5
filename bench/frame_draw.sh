#!/usr/bin/env bash
# Main-thread time of drawing a 1080p video frame, median of 5 runs, under Xvfb.
# Usage: bench/frame_draw.sh [build folder]
set -euo pipefail
build="${1:-$(cd "$(dirname "$0")/.." && pwd)/build}"
exec xvfb-run -a -s "-screen 0 1920x1200x24" "$build/bench/tolvek_bench" \
  --benchmark_filter='TextureView' --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
