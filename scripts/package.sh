#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Release archives: dist/DXGICapture-<version>-win32.zip and dist/DXGICapture-<version>-win64.zip,
# each holding one folder DXGICapture-<version>-<preset>/ with that preset's install tree
# (bin, include, lib), the minimal hosts (examples/hosts), README-host.txt (the host guide,
# docs/host-guide.md), LICENSE and NOTICES.txt.
#
#   scripts/package.sh                 configures and builds both presets from scratch in
#                                      build/package/<preset>, then packs them
#   scripts/package.sh --reuse-builds  packs the presets' own build trees (build/win32, build/win64)
#                                      as they are, e.g. right after scripts/test.sh built them
# Every archive's listing is checked (scripts/check-package.sh) before the script ends. Installs
# what is missing first, as scripts/test.sh and scripts/demo.sh do.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
reuse=0
case "${1:-}" in
  "") ;;
  --reuse-builds) reuse=1 ;;
  *) echo "usage: scripts/package.sh [--reuse-builds]" >&2; exit 2 ;;
esac
scripts/install-deps.sh
jobs=$(nproc)
[ "$jobs" -gt 6 ] && jobs=6

# The host guide ships as README-host.txt.
host_guide=docs/host-guide.md
[ -f "$host_guide" ] || { echo "package.sh: $host_guide is missing" >&2; exit 1; }

mkdir -p dist
for preset in win32 win64; do
  if [ $reuse -eq 1 ]; then
    build="build/$preset"
    [ -f "$build/CMakeCache.txt" ] || { echo "package.sh: $build is not configured" >&2; exit 1; }
    cmake --build "$build" -j"$jobs" --target DXGICapture DXGICapture_msvc_implib record >/dev/null
  else
    build="build/package/$preset"
    rm -rf "$build"
    cmake --preset "$preset" -B "$build" >/dev/null
    cmake --build "$build" -j"$jobs" --target DXGICapture DXGICapture_msvc_implib record >/dev/null
  fi
  version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
  name="DXGICapture-$version-$preset"
  stage="$root/build/package/stage"
  rm -rf "$stage"
  mkdir -p "$stage/$name"
  cmake --install "$build" --prefix "$stage/$name" >/dev/null
  cp "$host_guide" "$stage/$name/README-host.txt"
  cp LICENSE "$stage/$name/LICENSE"
  cp packaging/NOTICES.txt "$stage/$name/NOTICES.txt"
  mkdir -p "$stage/$name/examples/hosts"
  cp examples/hosts/CMakeLists.txt examples/hosts/minimal.c examples/hosts/minimal.cpp "$stage/$name/examples/hosts/"
  archive="$root/dist/$name.zip"
  rm -f "$archive"
  (cd "$stage" && find "$name" | LC_ALL=C sort | zip -q -X -@ "$archive")
  rm -rf "$stage"
  scripts/check-package.sh "$archive" "$version" "$preset"
done
