#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs a Windows program under Wine at 144 DPI (150% display scaling) on a 1280x720 display.
# Wine 8 reads HKCU\Control Panel\Desktop LogPixels for the DPI, and honours a thread's
# unawareness (SetThreadDpiAwarenessContext(DPI_AWARENESS_CONTEXT_UNAWARE)) only with DpiScalingVer
# set in the same key; without it every process is per-monitor aware from its start. Both are set
# in the tree's prefix for this run only (wine-settings.sh).
# Usage: dpi-144.sh PROGRAM [ARGS...]
set -euo pipefail
. "$(dirname "$0")/wine-settings.sh"
own_display 200 249 1280x720x24
set_wine_value 'HKCU\Control Panel\Desktop' LogPixels REG_DWORD 144
set_wine_value 'HKCU\Control Panel\Desktop' DpiScalingVer REG_DWORD 0x1018
run_program "$@"
