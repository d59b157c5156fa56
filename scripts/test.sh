#!/usr/bin/env bash
# Every test: installs what is missing, then builds and runs the host suites (AddressSanitizer
# and UndefinedBehaviorSanitizer) and the Windows suites under Wine.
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

echo "== win32 (mingw i686, Wine)"
cmake --preset win32 >/dev/null
cmake --build --preset win32 -j"$jobs"
scripts/with-display.sh ctest --preset win32

echo "all tests passed"
