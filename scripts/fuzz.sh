#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for a bounded time.
# Usage: scripts/fuzz.sh [seconds per target]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-20}"
jobs=$(nproc)

CC=clang CXX=clang++ cmake -S . -B build/fuzz -G Ninja \
  -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-O1 -gline-tables-only" \
  -DMG_FUZZ=ON -DMG_TESTS=OFF -DMG_BENCH=OFF
targets=$(cd fuzz && ls fuzz_*.cpp 2>/dev/null | sed 's/\.cpp$//' || true)
[ -n "$targets" ] || exit 0
cmake --build build/fuzz -j "$jobs" --target $targets

status=0
for t in $targets; do
  corpus="build/fuzz/corpus/$t"
  mkdir -p "$corpus"
  seeds="fuzz/seeds/$t"
  [ -d "$seeds" ] || seeds=""
  echo "fuzzing $t for ${seconds}s"
  log="build/fuzz/$t.log"
  if (cd build/fuzz && ./fuzz/"$t" -max_total_time="$seconds" -rss_limit_mb=2048 -print_final_stats=0 \
        -artifact_prefix="$PWD/" "corpus/$t" ${seeds:+"$PWD/../../$seeds"}) >"$log" 2>&1; then
    tail -n 1 "$log"
  else
    # The report of what went wrong, without the fuzzer's progress lines.
    grep -v -E '^#[0-9]+|^INFO:|^"' "$log" | tail -n 60
    status=1
  fi
done
exit $status
