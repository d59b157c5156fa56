#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Checks a release archive's listing: exactly the files a host developer is promised, in one
# folder named after the version and the preset, and a DLL of the archive's architecture.
#   scripts/check-package.sh dist/DXGICapture-<version>-<preset>.zip <version> <win32|win64>
set -euo pipefail
archive=$1
version=$2
preset=$3
fail() { echo "check-package: $archive: $*" >&2; exit 1; }
top="DXGICapture-$version-$preset"
[ "$(basename "$archive")" = "$top.zip" ] || fail "named $(basename "$archive"), expected $top.zip"
expected=$(LC_ALL=C sort <<EOT
$top/
$top/LICENSE
$top/NOTICES.txt
$top/README-host.txt
$top/bin/
$top/bin/DXGICapture.dll
$top/bin/DXGICapture.dll.debug
$top/bin/record.exe
$top/examples/
$top/examples/hosts/
$top/examples/hosts/CMakeLists.txt
$top/examples/hosts/minimal.c
$top/examples/hosts/minimal.cpp
$top/include/
$top/include/DXGICapture.h
$top/lib/
$top/lib/DXGICapture.lib
$top/lib/cmake/
$top/lib/cmake/DXGICapture/
$top/lib/cmake/DXGICapture/DXGICaptureConfig.cmake
$top/lib/cmake/DXGICapture/DXGICaptureConfigVersion.cmake
$top/lib/libDXGICapture.dll.a
EOT
)
got=$(unzip -Z1 "$archive" | LC_ALL=C sort)
[ "$got" = "$expected" ] || fail "listing differs from the expected one:
$(diff <(printf '%s\n' "$expected") <(printf '%s\n' "$got") || true)"
# The DLL is of the archive's architecture, and README-host.txt is the host guide.
case "$preset" in
  win32) machine=014c ;;
  win64) machine=8664 ;;
  *) fail "unknown preset $preset" ;;
esac
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
unzip -q "$archive" "$top/bin/DXGICapture.dll" "$top/README-host.txt" -d "$tmp"
dll="$tmp/$top/bin/DXGICapture.dll"
pe=$(od -An -tu4 -j60 -N4 "$dll" | tr -d ' ')
got_machine=$(od -An -tx2 -j$((pe + 4)) -N2 "$dll" | tr -d ' ')
[ "$got_machine" = "$machine" ] || fail "bin/DXGICapture.dll has machine $got_machine, expected $machine"
cmp -s "$tmp/$top/README-host.txt" "$(dirname "$0")/../docs/host-guide.md" || fail "README-host.txt is not docs/host-guide.md"
echo "check-package: $(basename "$archive"): $(printf '%s\n' "$got" | grep -vc '/$') files as expected"
