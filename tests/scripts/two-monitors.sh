#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs a Windows program under Wine on a display of two monitors of different heights side by
# side: a 1280x720 one at (0, 0) and an 800x600 one at (1280, 0), so that the corner right of the
# first and below the second lies on no monitor. One Xvfb screen of 2080x720 is declared as the two
# monitors with xrandr, and Wine reads monitors through Xinerama (its XRandR path shows one).
# The prefix is the program's own (Wine reads that setting at its start), made on first use.
# Usage: two-monitors.sh PREFIX PROGRAM [ARGS...]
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
for n in $(seq 150 199); do
  [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] || { display=":$n"; break; }
done
[ -n "$display" ] || { echo "two-monitors.sh: no free X display number" >&2; exit 2; }
# -noreset: the screen keeps what was drawn when a client leaves.
Xvfb "$display" -screen 0 2080x720x24 -nolisten tcp -noreset >/dev/null 2>&1 &
xvfb_pid=$!
export DISPLAY=$display
for _ in $(seq 1 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
xrandr --setmonitor a 1280/339x720/190+0+0 screen >/dev/null
xrandr --setmonitor b 800/212x600/159+1280+0 none >/dev/null
mkdir -p "$(dirname "$prefix")"
(
  flock 9
  if [ ! -f "$prefix/two-monitors.done" ]; then
    wineboot -i >/dev/null 2>&1 || true
    wine reg add 'HKCU\Software\Wine\X11 Driver' /v UseXRandR /t REG_SZ /d N /f >/dev/null 2>&1
    wineserver -w
    touch "$prefix/two-monitors.done"
  fi
) 9>"$prefix.lock"
out=$(mktemp)
rc=0
wine "$@" >"$out" 2>&1 </dev/null || rc=$?
cat "$out"
rm -f "$out"
exit $rc
