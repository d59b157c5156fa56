#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The sample recorder's peak resident memory under Wine, for a region against a tiny one: runs
# record.exe (default build/win32/bin) twice, each for --frames FRAMES into a scratch folder of BMP
# files (deleted after), and prints each run's peak resident set (VmHWM of the recorder's Wine
# process, read from /proc while it runs) and the difference per region pixel. With --avi, into an
# AVI file instead (the recorder then keeps a frame of its own, to turn its rows over). The resident
# set counts only pages written: a zeroed block that is never written is left out.
# Needs an X display: run it under scripts/with-display.sh.
#   scripts/with-display.sh scripts/record-memory.sh [--bin DIR] [--rect L,T,R,B] [--frames N] [--avi]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bin="$root/build/win32/bin"
rect="0,0,7680,2160"
tiny="0,0,64,64"
frames=10
avi=""
while [ $# -gt 0 ]; do
  case "$1" in
    --bin) bin="$2"; shift 2 ;;
    --rect) rect="$2"; shift 2 ;;
    --frames) frames="$2"; shift 2 ;;
    --avi) avi=".avi"; shift ;;
    *) echo "record-memory.sh: unknown argument $1" >&2; exit 2 ;;
  esac
done
export WINEPREFIX="${WINEPREFIX:-$root/build/wineprefix}"
export WINEDEBUG="${WINEDEBUG:--all}"
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"
[ -n "${DISPLAY:-}" ] || { echo "record-memory.sh: no X display; run under scripts/with-display.sh" >&2; exit 2; }
"$root/scripts/wine-prefix.sh"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# The largest VmHWM (kB) among this user's processes running record.exe, until $1 (the wine
# command's pid) ends.
peak_of() {
  local wine_pid=$1 peak=0 pid hwm
  while kill -0 "$wine_pid" 2>/dev/null; do
    for pid in $(pgrep -u "$(id -u)" -f 'record\.exe' || true); do
      hwm=$(awk '/^VmHWM:/ {print $2}' "/proc/$pid/status" 2>/dev/null || true)
      [ -n "$hwm" ] && [ "$hwm" -gt "$peak" ] && peak=$hwm
    done
    sleep 0.05
  done
  echo "$peak"
}

run() {  # rect -> peak kB
  local out="$scratch/frames-$1$avi"
  wine "$bin/record.exe" --rect "$1" --fps 30 --frames "$frames" --out "$(winepath -w "$out" 2>/dev/null)" \
    >"$scratch/log" 2>&1 </dev/null &
  local wine_pid=$!
  local peak
  peak=$(peak_of "$wine_pid")
  wait "$wine_pid" || { cat "$scratch/log" >&2; echo "record-memory.sh: record failed for $1" >&2; exit 1; }
  rm -rf "$out"
  echo "$peak"
}

pixels() { IFS=, read -r l t r b <<<"$1"; echo $(((r - l) * (b - t))); }
big=$(run "$rect")
small=$(run "$tiny")
into="BMP files"
[ -z "$avi" ] || into="an AVI file"
echo "record.exe ($bin), $frames frames into $into, peak resident (VmHWM):"
awk -v b="$big" -v s="$small" -v bp="$(pixels "$rect")" -v sp="$(pixels "$tiny")" -v r="$rect" -v t="$tiny" 'BEGIN {
  printf "  region %s: %d MB; region %s: %d MB\n", r, b / 1024, t, s / 1024
  printf "  difference: %.2f bytes per region pixel (target: at most 13)\n", (b - s) * 1024 / (bp - sp)
}'
