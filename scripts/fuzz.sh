#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for a bounded time.
# Usage: scripts/fuzz.sh [seconds per target] [target ...]
# FUZZ_RUNS=N runs each target for N inputs instead of a time (e.g.
# FUZZ_RUNS=100000 bash scripts/fuzz.sh 0 fuzz_net_datagram).
#
# Every target runs under a limit of 128 open descriptors, so code that
# leaks one (a socket per transport host, a file per package) stops the
# run within a few hundred inputs instead of after hours in a server.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-20}"
shift || true
jobs=$(nproc)

CC=clang CXX=clang++ cmake -S . -B build/fuzz -G Ninja \
  -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-O1 -gline-tables-only" \
  -DMG_FUZZ=ON -DMG_TESTS=OFF -DMG_BENCH=OFF
if [ "$#" -gt 0 ]; then
  targets="$*"
else
  targets=$(cd fuzz && ls fuzz_*.cpp 2>/dev/null | sed 's/\.cpp$//' || true)
fi
[ -n "$targets" ] || exit 0
cmake --build build/fuzz -j "$jobs" --target $targets

status=0
for t in $targets; do
  corpus="build/fuzz/corpus/$t"
  mkdir -p "$corpus"
  seeds="fuzz/seeds/$t"
  [ -d "$seeds" ] || seeds=""
  if [ -n "${FUZZ_RUNS:-}" ]; then
    bound="-runs=$FUZZ_RUNS"
    echo "fuzzing $t for $FUZZ_RUNS inputs"
  else
    bound="-max_total_time=$seconds"
    echo "fuzzing $t for ${seconds}s"
  fi
  log="build/fuzz/$t.log"
  if (cd build/fuzz && ulimit -n 128 && ./fuzz/"$t" "$bound" -rss_limit_mb=2048 -print_final_stats=0 \
        -artifact_prefix="$PWD/" "corpus/$t" ${seeds:+"$PWD/../../$seeds"}) >"$log" 2>&1; then
    tail -n 1 "$log"
  else
    # The report of what went wrong, without the fuzzer's progress lines.
    grep -v -E '^#[0-9]+|^INFO:|^"' "$log" | tail -n 60
    status=1
  fi
done
exit $status
