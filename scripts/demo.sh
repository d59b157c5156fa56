#!/usr/bin/env bash
# The main job: builds the 32-bit DLL and the sample recorder and runs it under Wine on a
# private X display.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)
[ "$jobs" -gt 8 ] && jobs=8
scripts/install-deps.sh
cmake --preset win32 >/dev/null
cmake --build --preset win32 -j"$jobs" --target record
scripts/with-display.sh scripts/wine-run.sh build/win32/bin/record.exe "$@"
