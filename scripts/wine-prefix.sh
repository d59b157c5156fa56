#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Makes the Wine prefix in WINEPREFIX ready: creates it on first use, and puts back the settings
# that a run with settings of its own (tests/scripts/wine-settings.sh) changed and could not put
# back itself (it was killed). The one prefix of this tree, build/wineprefix, serves every
# Windows suite of both builds (Debian's Wine runs 32- and 64-bit programs in one prefix).
# Needs an X display; scripts/with-display.sh and scripts/wine-run.sh call it.
set -euo pipefail
: "${WINEPREFIX:?}"
export WINEDEBUG=-all WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"
mkdir -p "$(dirname "$WINEPREFIX")"
(
  flock 9
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    wineboot -i >/dev/null 2>&1 || true
    wineserver -w
  fi
  restore="$WINEPREFIX/settings-restore"
  if [ -f "$restore/restore.sh" ]; then
    echo "wine-prefix.sh: putting back the settings a killed run left in $WINEPREFIX" >&2
    bash "$restore/restore.sh"
    wineserver -w
    rm -rf "$restore"
  fi
) 9>"$WINEPREFIX.lock"
