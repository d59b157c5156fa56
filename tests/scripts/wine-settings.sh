# SPDX-License-Identifier: MIT
# Sourced by the suites that need a display and Wine settings of their own (dpi-144.sh,
# two-monitors.sh). They run in the tree's one prefix (WINEPREFIX, build/wineprefix by default),
# alone (ctest's RUN_SERIAL): Wine reads these settings when its server and its processes start,
# and a prefix has one server, so the prefix's server is ended first, the settings are set for
# this run only, and put back when it ends. What they were is kept in the prefix
# (settings-restore/) until then, so that scripts/wine-prefix.sh puts them back after a run that
# was killed.
#   own_display FIRST LAST GEOMETRY   starts an Xvfb of GEOMETRY on a free display FIRST..LAST
#   set_wine_value KEY NAME TYPE DATA  sets one registry value for this run
#   run_program PROGRAM [ARGS...]      runs it with the settings, puts them back, returns its status
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
export WINEPREFIX="${WINEPREFIX:-$root/build/wineprefix}" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
settings_restore="$WINEPREFIX/settings-restore"
xvfb_pid=""
put_back() {
  if [ -f "$settings_restore/restore.sh" ]; then
    wineserver -k 2>/dev/null || true
    wineserver -w 2>/dev/null || true
    bash "$settings_restore/restore.sh"
    wineserver -w
    rm -rf "$settings_restore"
  fi
}
settings_cleanup() {
  put_back
  wineserver -k 2>/dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
}
trap settings_cleanup EXIT
trap 'exit 143' TERM INT

own_display() {
  local first=$1 last=$2 geometry=$3 n display=""
  for n in $(seq "$first" "$last"); do
    [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] || { display=":$n"; break; }
  done
  [ -n "$display" ] || { echo "$(basename "$0"): no free X display number" >&2; exit 2; }
  # -noreset: the screen keeps what was drawn when a client leaves.
  Xvfb "$display" -screen 0 "$geometry" -nolisten tcp -noreset >/dev/null 2>&1 &
  xvfb_pid=$!
  export DISPLAY=$display
  for _ in $(seq 1 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
  # The prefix's server (another suite's, on another display) ends; this run starts its own.
  wineserver -k 2>/dev/null || true
  wineserver -w 2>/dev/null || true
  "$root/scripts/wine-prefix.sh"
}

set_wine_value() {
  local key=$1 name=$2 type=$3 data=$4 saved
  mkdir -p "$settings_restore"
  if [ ! -f "$settings_restore/restore.sh" ]; then
    cat >"$settings_restore/restore.sh" <<'EOS'
# Puts back the values listed in values (key, tab, name): deletes them, then imports the keys as
# they were before (each *.reg, empty for a key that was not there).
cd "$(dirname "$0")"
while IFS=$'\t' read -r key name; do wine reg delete "$key" /v "$name" /f >/dev/null 2>&1 || true; done <values
for f in *.reg; do
  if [ -s "$f" ]; then wine reg import "Z:$(printf '%s' "$PWD/$f" | tr / '\\')" >/dev/null 2>&1; fi
done
EOS
    : >"$settings_restore/values"
  fi
  saved="$settings_restore/$(printf '%s' "$key" | tr -c 'A-Za-z0-9' _).reg"
  if [ ! -f "$saved" ]; then
    # The key as it was, exported before the first of its values changes.
    wine reg export "$key" "Z:$(printf '%s' "$saved" | tr / '\\')" /y >/dev/null 2>&1 || : >"$saved"
  fi
  printf '%s\t%s\n' "$key" "$name" >>"$settings_restore/values"
  wine reg add "$key" /v "$name" /t "$type" /d "$data" /f >/dev/null 2>&1
}

run_program() {
  local out rc=0
  # The settings reach the server's file and every process started from here on, the desktop's too.
  wineserver -w
  out=$(mktemp)
  wine "$@" >"$out" 2>&1 </dev/null || rc=$?
  cat "$out"
  rm -f "$out"
  put_back
  return $rc
}
