#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The main job: builds the 32-bit DLL and the sample recorder, and runs `record --scene` under Wine
# on a private X display: the recorder opens its test scene, records it for five seconds at 30
# frames a second into out/record (a folder of BMP files, emptied first) and out/record.avi (an
# AVI video of the same frames) in one run, and prints its summary. Arguments, if any, go to
# record.exe instead (see `scripts/demo.sh --help`, which answers before anything is
# installed or built); its messages then name this script.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ "${1:-}" = --help ] || [ "${1:-}" = -h ]; then
  cat <<'EOT'
usage: scripts/demo.sh [RECORD ARGUMENTS]
Installs what is missing, builds the 32-bit DXGICapture.dll and the sample recorder record.exe,
and runs the recorder under Wine on a private X display. Without arguments it records its own
test scene for five seconds at 30 frames a second into out/record (a folder of BMP files,
emptied first) and out/record.avi (a video of the same frames):
  record --scene --fps 30 --seconds 5 --out out/record --out out/record.avi
then prints the recorder's summary. Arguments, if any, go to record.exe as they are. The
recorder's arguments:

EOT
  cat examples/record/usage.txt
  exit 0
fi
jobs=$(nproc)
[ "$jobs" -gt 8 ] && jobs=8
scripts/install-deps.sh
cmake --preset win32 >/dev/null
cmake --build --preset win32 -j"$jobs" --target record

demo_args="--scene --fps 30 --seconds 5 --out out/record --out out/record.avi"
if [ $# -eq 0 ]; then
  rm -rf out/record out/record.avi
  mkdir -p out
  # shellcheck disable=SC2086
  set -- $demo_args
fi
# Wine straight on the terminal, so the progress line shows while the recorder runs; the display
# script ends Wine's background processes afterwards.
export WINEDEBUG="${WINEDEBUG:--all}"
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"
# The recorder's messages and usage name the command that was typed.
export RECORD_COMMAND_NAME="$0"
rc=0
scripts/with-display.sh wine build/win32/bin/record.exe "$@" </dev/null || rc=$?
if [ $rc -eq 0 ] && [ -d out/record ] && [ "$*" = "$demo_args" ]; then
  echo "frames: $(ls out/record | grep -c '^frame-.*\.bmp$') BMP files in out/record, a video in out/record.avi"
fi
exit $rc
