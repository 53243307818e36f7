#!/usr/bin/env bash
# Installs what is missing on Debian 12, one line per step.
#
#   bash scripts/setup.sh           what the program's build needs and the
#                                   tools of the tests, fuzzing and benchmarks
#   bash scripts/setup.sh --build   what the program's build needs only
#
# apt-get's own output goes to a log file (shown when it fails).
set -euo pipefail

# --- What the program's build needs (the run command installs these).
# One package a line.
build_packages=(
  g++
  cmake
  make
  ninja-build
  ccache
  pkg-config
  zlib1g-dev
  libtomcrypt-dev
  libtommath-dev
  libsdl2-dev
  libegl-dev
  libegl1
  libgl-dev
  libgl1-mesa-dri
  glslang-dev
  glslang-tools
  libspirv-cross-c-shared-dev
  libbullet-dev
  libopenal-dev
  libogg-dev
  libvorbis-dev
  libspeex-dev
  libspeexdsp-dev
)

# --- What the tests, the fuzz targets and the benchmarks need besides.
# One package a line. The benchmarks' peers: ENet (the transport), usrsctp
# and ENet (the online kit's peer connections), Detour and Boost.Graph (the
# navigation search), Boost.Geometry (the geometry set), Bullet (the static
# mesh's line checks), mimalloc and jemalloc (the allocator), Lua 5.4 and
# LuaJIT (the script machine), GLM (the HUD's matrix products), Abseil (the
# render device's resource lookup), Dear ImGui (the menu frame).
test_packages=(
  python3
  libgtest-dev
  libgmock-dev
  libbenchmark-dev
  clang
  libclang-rt-14-dev
  libenet-dev
  libusrsctp-dev
  libglm-dev
  librecast-dev
  libboost-dev
  libmimalloc-dev
  libjemalloc-dev
  liblua5.4-dev
  luajit
  libabsl-dev
  libfcl-dev
  libmeshoptimizer-dev
  libsamplerate0-dev
  libsndfile1-dev
  libfmt-dev
  libimgui-dev
  libyuv-dev
)

packages=("${build_packages[@]}")
case "${1:-}" in
  --build) ;;
  "") packages+=("${test_packages[@]}") ;;
  *) echo "usage: bash scripts/setup.sh [--build]" >&2; exit 2 ;;
esac

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "setup: every package is installed"
  exit 0
fi

sudo_cmd=""
if [ "$(id -u)" -ne 0 ]; then sudo_cmd="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
log="${TMPDIR:-/tmp}/marrowgate-setup.log"
echo "setup: installing ${#missing[@]} packages: ${missing[*]} (log: $log)"
if ! { $sudo_cmd apt-get update -qq && \
       $sudo_cmd apt-get install -y -qq --no-install-recommends "${missing[@]}"; } >"$log" 2>&1; then
  echo "setup: apt-get failed; the end of its log:" >&2
  tail -n 30 "$log" >&2
  exit 1
fi
echo "setup: done"
