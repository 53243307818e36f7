#!/usr/bin/env bash
# Sets up a fresh Debian 12 machine if needed (what the program's build
# needs only), builds the release program and starts it in its game folder,
# one line per step (the build's own output goes to build/release/build.log).
#
# The game folder is build/release/game/, made from data/: the executable
# goes to game/System/, the maps the build made to game/Packages/_Common/.
# The settings files (*.ini) are merged on every run: a value changed in
# data/ since the last run takes effect, and what the program saved itself
# (it rewrites its settings files when it ends) stays. So settings are
# edited in data/ (data/System/Default.ini, data/System/DefUser.ini); the
# game folder's copy is the program's. Other files already there are kept.
#
# Without arguments it runs the program's main job: a dedicated server
# ("-SERVER"), headless, with its log on the terminal ("-LOG"); lines typed
# on standard input are console commands (HELP lists them); Ctrl-C (or EXIT)
# stops it. Any arguments replace these and go to the program as they are
# ("--help" lists the program's options).
#
# A server's address as the first argument ("127.0.0.1", "10.0.0.5:8888")
# starts a client that joins that server, with its log on the terminal:
#   bash scripts/run.sh 127.0.0.1
#
# "--check" runs the end-to-end check of the game instead
# (scripts/recovery_check.sh): a dedicated server on the demo map plays a
# Recovery round with two clients that join it, to a victory and the
# players' saved progression; it prints each step and exits 0 when all
# were seen. MG_JOBS sets the build's parallel jobs (default: all cores).
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh --build
export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/ccache}"

release=build/release
mkdir -p "$release"
log="$release/build.log"
step() {
  local what="$1"
  shift
  echo "run: $what"
  if ! "$@" >>"$log" 2>&1; then
    echo "run: $what failed; the end of $log:" >&2
    tail -n 40 "$log" >&2
    exit 1
  fi
}
: >"$log"
step "configuring $release" \
  cmake -S . -B "$release" -G Ninja -DCMAKE_BUILD_TYPE=Release -DMG_TESTS=OFF -DMG_BENCH=OFF
step "building the program (log: $log)" cmake --build "$release" -j "${MG_JOBS:-$(nproc)}"

game="$release/game"
base="$release/settings-base"
echo "run: installing the game folder $game"
mkdir -p "$game" "$base"
# Settings: merged with what the program saved (see above).
while IFS= read -r -d '' ini; do
  rel="${ini#data/}"
  mkdir -p "$game/$(dirname "$rel")" "$base/$(dirname "$rel")"
  previous=/dev/null
  [ -f "$base/$rel" ] && previous="$base/$rel"
  current=/dev/null
  [ -f "$game/$rel" ] && current="$game/$rel"
  awk -f scripts/merge_settings.awk "$ini" "$previous" "$current" >"$game/$rel.merged"
  mv "$game/$rel.merged" "$game/$rel"
  cp "$ini" "$base/$rel"
done < <(find data -type f -name '*.ini' -print0)
# Everything else: what is not there yet.
cp -rn data/. "$game"/
cp -f "$release/src/Launch/Marrowgate" "$game/System/Marrowgate"
# The demo maps the build made from data-src/maps/ (always the fresh ones)
# and their description package.
cp -f "$release"/maps/*.mgx "$release"/maps/*.mcd "$game/Packages/_Common/"
# The demo sound project made from data-src/sound/, in the sound data folder.
mkdir -p "$game/Packages/_Common/SoundsRIVO"
cp -f "$release"/sound/*.S?0 "$release"/sound/*.ET0 "$release"/sound/*.bao "$game/Packages/_Common/SoundsRIVO/"
# The pawn figures made from data-src/meshes/.
cp -f "$release"/meshes/*.ukx "$game/Packages/_Common/"
# The menu packages made from data-src/menus/.
mkdir -p "$game/Packages/_Common/Menus"
cp -f "$release"/menus/*.mpd "$game/Packages/_Common/Menus/"
# The screens' movies, pictures and fonts made from data-src/screens/.
cp -rf "$release"/screens/Video "$release"/screens/LoadingScreen "$game/Packages/_Common/"
# The renderer's light volumes, effect curves and textures from data-src/render/.
cp -f "$release"/render/* "$game/Packages/_Common/"
if [ "${1:-}" = "--check" ]; then
  echo "run: checking a Recovery round on Depot_VS"
  exec bash scripts/recovery_check.sh "$game"
fi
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
echo "run: starting Marrowgate $*"
exec ./Marrowgate "$@"
