#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Every test: installs what is missing, then builds and runs the host suites (AddressSanitizer
# and UndefinedBehaviorSanitizer), a bounded run of the host fuzzer and the Windows suites under Wine,
# packs the release archives and runs the docs' recipes against the builds and the archives.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)
[ "$jobs" -gt 8 ] && jobs=8

scripts/install-deps.sh

echo "== host (winsim, ASan + UBSan)"
cmake --preset host >/dev/null
cmake --build --preset host -j"$jobs"
ctest --preset host -j"$jobs"

echo "== host (winsim, ThreadSanitizer)"
cmake --preset host-tsan >/dev/null
cmake --build --preset host-tsan -j"$jobs"
ctest --preset host-tsan -j"$jobs"

echo "== host fuzzer (clang, libFuzzer, ASan + UBSan)"
scripts/fuzz.sh

# Both Windows builds run their suites, even when the first fails, in the same Wine prefix
# (build/wineprefix, scripts/wine-prefix.sh).
windows_failed=""
echo "== win32 (mingw i686, Wine)"
cmake --preset win32 >/dev/null
cmake --build --preset win32 -j"$jobs"
scripts/with-display.sh ctest --preset win32 || windows_failed="$windows_failed win32"

echo "== win64 (mingw x86_64, 64-bit Wine)"
cmake --preset win64 >/dev/null
cmake --build --preset win64 -j"$jobs"
scripts/with-display.sh ctest --preset win64 || windows_failed="$windows_failed win64"

if [ -n "$windows_failed" ]; then
  echo "Windows suites failed:$windows_failed"
  exit 1
fi

echo "== release archives (from the builds above, listings checked)"
scripts/package.sh --reuse-builds

echo "== the docs' recipes (every command block of README.md and docs/, run as written)"
scripts/with-display.sh tests/scripts/recipes_test.sh
echo "all tests passed"
