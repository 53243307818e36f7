#!/usr/bin/env bash
# Sets up a fresh Debian 12 machine if needed, builds the release program and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh
export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/ccache}"
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DMG_TESTS=OFF -DMG_BENCH=OFF
cmake --build build/release -j "$(nproc)"
exec build/release/src/Launch/Marrowgate "$@"
