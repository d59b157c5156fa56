#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs a Windows program under Wine on a display of two monitors of different heights side by
# side: a 1280x720 one at (0, 0) and an 800x600 one at (1280, 0), so that the corner right of the
# first and below the second lies on no monitor. One Xvfb screen of 2080x720 is declared as the two
# monitors with xrandr, and Wine reads monitors through Xinerama (its XRandR path shows one):
# UseXRandR=N, set in the tree's prefix for this run only (wine-settings.sh).
# Usage: two-monitors.sh PROGRAM [ARGS...]
set -euo pipefail
. "$(dirname "$0")/wine-settings.sh"
own_display 150 199 2080x720x24
xrandr --setmonitor a 1280/339x720/190+0+0 screen >/dev/null
xrandr --setmonitor b 800/212x600/159+1280+0 none >/dev/null
set_wine_value 'HKCU\Software\Wine\X11 Driver' UseXRandR REG_SZ N
run_program "$@"
