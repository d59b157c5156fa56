#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs a command with an X display: the one in DISPLAY if it answers, else a private Xvfb
# (1280x720x24) that lives only as long as the command. Keeps one wineserver alive meanwhile.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
export WINEPREFIX="${WINEPREFIX:-$root/build/wineprefix}"
xvfb_pid=""
cleanup() {
  if command -v wineserver >/dev/null && [ -d "$WINEPREFIX" ]; then wineserver -k 2>/dev/null || true; fi
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
}
trap cleanup EXIT
if [ -z "${DISPLAY:-}" ] || ! xdpyinfo >/dev/null 2>&1; then
  for n in $(seq 90 140); do
    [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] || { display=":$n"; break; }
  done
  Xvfb "$display" -screen 0 1280x720x24 -nolisten tcp >/dev/null 2>&1 &
  xvfb_pid=$!
  export DISPLAY="$display"
  for _ in $(seq 1 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
fi
"$root/scripts/wine-prefix.sh"
wineserver -p 2>/dev/null || true
"$@"
