#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs a Windows program under Wine in the project's private prefix (scripts/wine-prefix.sh).
# Needs an X display: scripts/with-display.sh provides one.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
export WINEPREFIX="${WINEPREFIX:-$root/build/wineprefix}"
export WINEDEBUG="${WINEDEBUG:--all}"
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"
if [ -z "${DISPLAY:-}" ]; then
  echo "wine-run.sh: no X display; run under scripts/with-display.sh" >&2
  exit 2
fi
"$root/scripts/wine-prefix.sh"
# Wine's own background processes inherit the program's output; through a file rather than a
# pipe, so that whoever reads our output sees its end when the program ends.
out=$(mktemp)
trap 'rm -f "$out"' EXIT
rc=0
wine "$@" >"$out" 2>&1 </dev/null || rc=$?
cat "$out"
exit $rc
