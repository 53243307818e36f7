#!/usr/bin/env bash
# Installs whatever the build needs and is missing, on Debian 12.
set -euo pipefail

packages=(g++ cmake ninja-build ccache pkg-config python3
          libgtest-dev libgmock-dev libbenchmark-dev
          zlib1g-dev liblua5.4-dev luajit libtomcrypt-dev libtommath-dev
          librecast-dev libboost-dev libbullet-dev libglm-dev
          libmimalloc-dev libjemalloc-dev libenet-dev libusrsctp-dev
          libopenal-dev libogg-dev libvorbis-dev libspeex-dev libspeexdsp-dev
          clang libclang-rt-14-dev
          libsdl2-dev libegl-dev libegl1 libgl-dev libgl1-mesa-dri
          glslang-dev glslang-tools libspirv-cross-c-shared-dev)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  sudo_cmd=""
  if [ "$(id -u)" -ne 0 ]; then sudo_cmd="sudo"; fi
  export DEBIAN_FRONTEND=noninteractive
  $sudo_cmd apt-get update -qq
  $sudo_cmd apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
