#!/usr/bin/env bash
# Builds the sync fuzz targets with clang into <build folder> and runs each for <seconds>
# (default 25) from its seed corpus: sync_fuzz (a /sync body applied to rooms, every room's
# record written and read back) and room_file_fuzz (the room-file reader). Exits 77 (a skipped
# test) when clang is not installed. Longer by hand: run_sync_fuzz.sh build-fuzz 3600
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
out="${1:?usage: run_sync_fuzz.sh <build folder> [seconds]}"
seconds="${2:-25}"

cxx="$(command -v clang++ || command -v clang++-14 || true)"
if [ -z "$cxx" ]; then
  echo "SKIP: clang++ is not installed; the sync fuzz targets need clang and libclang-rt-14-dev"
  exit 77
fi

launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
cmake -S "$here" -B "$out" -G Ninja -DCMAKE_CXX_COMPILER="$cxx" "${launcher[@]}" >/dev/null
cmake --build "$out" -j 2 --target sync_fuzz room_file_fuzz

# New inputs go to corpora of the build; the committed seeds are read, never written.
cd "$out"
for target in sync_fuzz room_file_fuzz; do
  seeds="$here/corpus/${target%_fuzz}"
  mkdir -p "$out/corpus-$target"
  # libFuzzer's own exit code for a crash is 77, which CTest would count as a skip.
  ./"$target" -max_total_time="$seconds" -max_len=65536 -timeout=10 -rss_limit_mb=2048 -error_exitcode=1 \
    -dict="$here/sync.dict" -print_final_stats=1 "$out/corpus-$target" "$seeds"
done
