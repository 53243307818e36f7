#!/usr/bin/env bash
# Sets up a fresh Debian 12 machine if needed, builds everything with the
# sanitizers on, runs the whole test suite, then gives each fuzz target a
# short bounded run; the allocator's tests and the sound engine's locks and
# stream reader and the AI thinking thread's hand-shake also run under
# ThreadSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh

jobs=$(nproc)
export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/ccache}"

# Line tables are all the sanitizers' reports need; full debug information
# would double the compile time.
cmake -S . -B build/test -G Ninja \
  -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g1" \
  -DMG_SANITIZE=ON -DMG_WERROR=ON -DMG_TESTS=ON -DMG_BENCH=ON
cmake --build build/test -j "$jobs"

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:strict_string_checks=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
ctest --test-dir build/test -j "$jobs" --output-on-failure

# The allocator's tests once more under ThreadSanitizer: its per-thread caches
# and its lock are lock-free code. Only the allocator and what it stands on
# are built this way.
cmake -S . -B build/tsan -G Ninja \
  -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g" \
  -DMG_TSAN=ON -DMG_WERROR=ON -DMG_TESTS=ON -DMG_BENCH=OFF
cmake --build build/tsan -j "$jobs" --target allocator_tsan_tests sound_tsan_tests ai_tsan_tests ai_network_tsan_tests \
  menus_tsan_tests
TSAN_OPTIONS="halt_on_error=1" build/tsan/tests/allocator_tsan_tests --gtest_brief=1
# The sound engine's two locks, its stream reader threads, the mixer thread
# and the propagation thread likewise.
TSAN_OPTIONS="halt_on_error=1" build/tsan/tests/sound_tsan_tests --gtest_brief=1
# The AI's thinking thread against the level tick on the engine's records.
TSAN_OPTIONS="halt_on_error=1" build/tsan/tests/ai_tsan_tests --gtest_brief=1
# The decision network's passes on that thread while the game thread feeds
# the other mercenaries' knowledge.
TSAN_OPTIONS="halt_on_error=1" build/tsan/tests/ai_network_tsan_tests --gtest_brief=1
# The menus' Draw on another thread against the game thread's frame lists,
# page resets and legend rebuilds.
TSAN_OPTIONS="halt_on_error=1" build/tsan/tests/menus_tsan_tests --gtest_brief=1

# Fuzzing gets about three minutes in all, however many targets there are
# (at least five seconds each); FUZZ_SECONDS sets the time of each instead.
targets=$(ls fuzz/fuzz_*.cpp 2>/dev/null | wc -l)
per_target=$(( targets > 0 ? 180 / targets : 20 ))
[ "$per_target" -ge 5 ] || per_target=5
bash scripts/fuzz.sh "${FUZZ_SECONDS:-$per_target}"
