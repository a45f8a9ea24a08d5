#!/usr/bin/env bash
# Builds the markdown fuzz target with clang into <build folder> and runs it for <seconds>
# (default 25) from the seed corpus. Exits 77 (a skipped test) when clang is not installed.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
out="${1:?usage: run_markdown_fuzz.sh <build folder> [seconds]}"
seconds="${2:-25}"

cxx="$(command -v clang++ || command -v clang++-14 || true)"
if [ -z "$cxx" ]; then
  echo "SKIP: clang++ is not installed; the markdown fuzz target needs clang and libclang-rt-14-dev"
  exit 77
fi

launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
cmake -S "$here" -B "$out" -G Ninja -DCMAKE_CXX_COMPILER="$cxx" "${launcher[@]}" >/dev/null
cmake --build "$out" -j 2

# New inputs go to a corpus of the build; the committed seeds are read, never written.
mkdir -p "$out/corpus"
cd "$out"
# libFuzzer's own exit code for a crash is 77, which CTest would count as a skip.
exec ./markdown_fuzz -max_total_time="$seconds" -max_len=4200 -timeout=10 -rss_limit_mb=2048 -len_control=10 -error_exitcode=1 \
  -dict="$here/markdown.dict" -print_final_stats=1 "$out/corpus" "$here/corpus/markdown"
