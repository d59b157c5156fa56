#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The main job: builds the 32-bit DLL and the sample recorder, and runs `record --scene` under Wine
# on a private X display: the recorder opens its test scene, records it for five seconds at 30
# frames a second into out/record (a folder of BMP files, emptied first) and out/record.avi (an
# AVI video of the same frames) in one run, and prints its summary. Arguments, if any, go to
# record.exe instead (see `scripts/demo.sh --help`, which answers before anything is
# installed or built); its messages then name this script. Bad arguments are refused before
# anything is installed or built.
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

# The recorder's own checks of its arguments, made here before anything is installed or built, with
# its messages word for word (examples/record/RecordOptions.cpp; tests/scripts/demo_arguments_test.sh
# holds the two to the same verdicts and messages). What these checks cannot read (a rate in hex)
# is left to the recorder.
refuse() {
  echo "$0: $1 ($0 --help shows the arguments)" >&2
  exit 2
}
# A whole number as the recorder reads one: digits with an optional minus, within 32 bits.
is_long() {
  [[ $1 =~ ^-?[0-9]+$ ]] || return 1
  local digits=${1#-}
  digits=${digits#"${digits%%[!0]*}"}
  [ ${#digits} -lt 10 ] && return 0
  [ ${#digits} -gt 10 ] && return 1
  if [ "${1:0:1}" = - ]; then [[ ! $digits > 2147483648 ]]; else [[ ! $digits > 2147483647 ]]; fi
}
# A decimal number above 0 as the recorder reads one; 2 for a form left to the recorder.
is_positive() {
  if [[ $1 =~ ^0[xX] ]]; then return 2; fi
  [[ $1 =~ ^([0-9]+\.?[0-9]*|\.[0-9]+)([eE][-+]?[0-9]+)?$ ]] || return 1
  awk -v v="$1" 'BEGIN { exit !(v + 0 > 0) }'
}
# Whether a number lies within [low, high].
within() { awk -v v="$1" -v lo="$2" -v hi="$3" 'BEGIN { exit !(v + 0 >= lo && v + 0 <= hi) }'; }
check_record_arguments() {
  local rect=0 scene=0 fps=0 seconds=0 frames=0 outs=() name value i total=$#
  while [ $# -gt 0 ]; do
    name=$1
    shift
    case "$name" in
      --help|-h|/\?) return 0 ;;
      --scene) scene=1; continue ;;
      --cursor) continue ;;
      --check|--check=*)
        [ "$total" -eq 1 ] || refuse "--check takes no other arguments"
        [ "$name" != --check= ] || refuse "--check= needs a file name"
        return 0 ;;
      --rect|--fps|--seconds|--frames|--out) ;;
      *) refuse "unknown argument '$name'" ;;
    esac
    [ $# -gt 0 ] || refuse "$name needs a value"
    value=$1
    shift
    case "$name" in
      --rect)
        local parts l t r b
        IFS=, read -r -a parts <<<"$value,"
        if [ "${#parts[@]}" -ne 4 ] || [[ $value == *, ]]; then refuse "--rect takes four integers L,T,R,B; got '$value'"; fi
        for i in 0 1 2 3; do is_long "${parts[$i]}" || refuse "--rect takes four integers L,T,R,B; got '$value'"; done
        l=${parts[0]} t=${parts[1]} r=${parts[2]} b=${parts[3]}
        if [ "$r" -le "$l" ] || [ "$b" -le "$t" ]; then
          refuse "--rect $value is empty: right must exceed left and bottom must exceed top"
        fi
        if [ $((r - l)) -gt 16384 ] || [ $((b - t)) -gt 16384 ]; then
          refuse "--rect $value is too large: at most 16384 pixels a side"
        fi
        rect=1 ;;
      --fps)
        local rc=0
        is_positive "$value" || rc=$?
        if [ $rc -eq 1 ] || { [ $rc -eq 0 ] && ! within "$value" 0.001 1000; }; then
          refuse "--fps takes a rate from 0.001 to 1000 frames a second (the engine paces in whole milliseconds); got '$value'"
        fi
        fps=1 ;;
      --seconds)
        local rc=0
        is_positive "$value" || rc=$?
        if [ $rc -eq 1 ] || { [ $rc -eq 0 ] && ! within "$value" 0 86400; }; then
          refuse "--seconds takes a time above 0 and at most a day; got '$value'"
        fi
        seconds=1 ;;
      --frames)
        if ! is_long "$value" || [ "$value" -le 0 ] || [ "$value" -gt 10000000 ]; then
          refuse "--frames takes a whole number of frames above 0; got '$value'"
        fi
        frames=1 ;;
      --out)
        [ -n "$value" ] || refuse "--out needs a folder or .avi file name"
        for i in "${outs[@]}"; do [ "$i" != "$value" ] || refuse "--out $value is given twice"; done
        outs+=("$value") ;;
    esac
  done
  [ $rect -eq 1 ] || [ $scene -eq 1 ] || refuse "no --rect given (or --scene to record a test pattern)"
  [ $fps -eq 1 ] || refuse "no --fps given"
  [ $seconds -ne $frames ] || refuse "give exactly one of --seconds and --frames"
  [ ${#outs[@]} -gt 0 ] || refuse "no --out folder or .avi file given"
}
[ $# -eq 0 ] || check_record_arguments "$@"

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
