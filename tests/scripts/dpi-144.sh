#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs a Windows program under Wine at 144 DPI (150% display scaling) on a 1280x720 display.
# Wine 8 reads HKCU\Control Panel\Desktop LogPixels for the DPI, and honours a thread's
# unawareness (SetThreadDpiAwarenessContext(DPI_AWARENESS_CONTEXT_UNAWARE)) only with DpiScalingVer
# set in the same key; without it every process is per-monitor aware from its start. The prefix is
# the program's own (Wine reads those settings at its start), made on first use.
# Usage: dpi-144.sh PREFIX PROGRAM [ARGS...]
set -euo pipefail
prefix=$1
shift
export WINEPREFIX=$prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
xvfb_pid=""
cleanup() {
  wineserver -k 2>/dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
}
trap cleanup EXIT
display=""
for n in $(seq 200 249); do
  [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] || { display=":$n"; break; }
done
[ -n "$display" ] || { echo "dpi-144.sh: no free X display number" >&2; exit 2; }
Xvfb "$display" -screen 0 1280x720x24 -nolisten tcp -noreset >/dev/null 2>&1 &
xvfb_pid=$!
export DISPLAY=$display
for _ in $(seq 1 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
mkdir -p "$(dirname "$prefix")"
(
  flock 9
  if [ ! -f "$prefix/dpi-144.done" ]; then
    wineboot -i >/dev/null 2>&1 || true
    wine reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d 144 /f >/dev/null 2>&1
    wine reg add 'HKCU\Control Panel\Desktop' /v DpiScalingVer /t REG_DWORD /d 0x1018 /f >/dev/null 2>&1
    wineserver -w
    touch "$prefix/dpi-144.done"
  fi
) 9>"$prefix.lock"
out=$(mktemp)
rc=0
wine "$@" >"$out" 2>&1 </dev/null || rc=$?
cat "$out"
rm -f "$out"
exit $rc
