#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs everything the builds, tests and the demo need on Debian 12 (bookworm).
# Safe to run again: packages already present are kept, the Boost source is fetched once.
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
deps="$here/.deps"
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
# apt-get without questions. The variable goes through env, since sudo resets the environment.
apt_get() { $sudo env DEBIAN_FRONTEND=noninteractive apt-get "$@"; }

need_update=0
if ! dpkg --print-foreign-architectures | grep -qx i386; then
  $sudo dpkg --add-architecture i386
  need_update=1
fi

# Debian's source packages, for the Boost.Thread sources that the mingw build compiles: a deb-src
# entry made from this machine's own binary entries of the release suite (same archive URIs, so
# a local mirror or a snapshot archive serves the sources too); none if one exists already.
apt_dir=${DXGICAPTURE_APT_DIR:-/etc/apt}
src_list="$apt_dir/sources.list.d/dxgicapture-src.sources"
src_entry=$(DXGICAPTURE_APT_DIR="$apt_dir" DXGICAPTURE_SRC_ENTRY="$src_list" "$here/scripts/deb-src-entry.sh")
if [ -n "$src_entry" ] && [ "$src_entry" != "$(cat "$src_list" 2>/dev/null || true)" ]; then
  printf '%s\n' "$src_entry" | $sudo tee "$src_list" >/dev/null
  need_update=1
fi

packages=(
  cmake g++ clang libclang-rt-14-dev make ninja-build pkg-config dpkg-dev
  libboost-dev libboost-thread-dev libboost-system-dev
  googletest libgtest-dev libgmock-dev libbenchmark-dev libyuv-dev
  g++-mingw-w64-i686-posix g++-mingw-w64-x86-64-posix
  gcc-mingw-w64-i686-posix gcc-mingw-w64-x86-64-posix
  binutils-mingw-w64-i686 binutils-mingw-w64-x86-64
  wine wine32:i386 wine64
  libgl1 libglx-mesa0 libgl1-mesa-dri libgl1:i386 libglx-mesa0:i386 libgl1-mesa-dri:i386
  xvfb xauth x11-utils x11-xserver-utils
  lld llvm clang-tools-14 zip unzip
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ] || [ $need_update -eq 1 ]; then
  apt_get update -q
fi
if [ ${#missing[@]} -gt 0 ]; then
  apt_get install -y -q --no-install-recommends "${missing[@]}"
fi

# Boost.Thread for mingw: the sources of Debian's boost1.74 package, only what the Windows build needs.
boost_src="$deps/boost-thread-src"
if [ ! -f "$boost_src/.complete" ]; then
  rm -rf "$deps/boost-dl" "$boost_src"
  mkdir -p "$deps/boost-dl" "$boost_src"
  chmod 777 "$deps/boost-dl"
  # Quiet when it works; all of its output when it does not.
  if ! (cd "$deps/boost-dl" && apt-get source --download-only boost1.74) >"$deps/boost-dl.log" 2>&1; then
    cat "$deps/boost-dl.log" >&2
    echo "install-deps: apt-get source --download-only boost1.74 failed (output above)" >&2
    exit 1
  fi
  rm -f "$deps/boost-dl.log"
  orig=$(ls "$deps"/boost-dl/boost1.74_*.orig.tar.* | head -n 1)
  top=$( (tar -tf "$orig" || true) | sed -n '1{s,/.*,,;p;q}')
  tar -xf "$orig" -C "$boost_src" --strip-components=1 \
    --wildcards "$top/libs/thread/src/win32/*.cpp" "$top/libs/thread/src/future.cpp"
  rm -rf "$deps/boost-dl"
  touch "$boost_src/.complete"
fi
echo "dependencies ready"
