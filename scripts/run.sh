#!/usr/bin/env bash
# Sets up a fresh Debian 12 machine if needed, builds the release program and
# starts it in its game folder: data/ is copied to build/release/game/ (files
# already there are kept, so changed settings survive rebuilds), the
# executable goes to game/System/, the maps the build made go to
# game/Packages/_Common/, and the program runs from there.
#
# Without arguments it runs the program's main job: a dedicated server
# ("-SERVER"), headless, with its log on the terminal ("-LOG"); lines typed
# on standard input are console commands; Ctrl-C (or EXIT) stops it. Any
# arguments replace these and go to the program as they are.
#
# A server's address as the first argument ("127.0.0.1", "10.0.0.5:8888")
# starts a client that joins that server, with its log on the terminal:
#   bash scripts/run.sh 127.0.0.1
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh
export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/ccache}"
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DMG_TESTS=OFF -DMG_BENCH=OFF
cmake --build build/release -j "$(nproc)"

game=build/release/game
mkdir -p "$game"
cp -rn data/. "$game"/
cp -f build/release/src/Launch/Marrowgate "$game/System/Marrowgate"
# The demo maps the build made from data-src/maps/ (always the fresh ones).
cp -f build/release/maps/*.mgx "$game/Packages/_Common/"
# The menu packages made from data-src/menus/.
mkdir -p "$game/Packages/_Common/Menus"
cp -f build/release/menus/*.mpd "$game/Packages/_Common/Menus/"
cd "$game/System"
if [ "$#" -eq 0 ]; then
  set -- -SERVER -LOG
elif [[ "$1" =~ ^[0-9]{1,3}(\.[0-9]{1,3}){3}(:[0-9]+)?([/?].*)?$ ]]; then
  # The address is the client's start URL; its log goes to the terminal.
  log=0
  for arg in "$@"; do
    case "${arg^^}" in -LOG | -LOG=*) log=1 ;; esac
  done
  if [ "$log" -eq 0 ]; then
    set -- "$@" -LOG
  fi
fi
exec ./Marrowgate "$@"
