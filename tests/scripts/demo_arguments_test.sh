#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# scripts/demo.sh refuses bad recorder arguments before it installs or builds anything, with the
# recorder's own verdict and message: each case goes to demo.sh (every tool it could reach for a
# stand-in on PATH that notes its call) and to record.exe under Wine (named as demo.sh names it),
# and the two must agree. Arguments both accept make demo.sh go on to its install step, and
# record.exe record.
# Usage: demo_arguments_test.sh BUILD (a Windows build tree with bin/record.exe; needs an X display)
set -uo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
bin=$(cd "$1/bin" && pwd)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
mkdir -p "$tmp/bin"
for tool in sudo apt-get dpkg dpkg-query cmake ctest make ninja wine wineserver Xvfb; do
  printf '#!/bin/sh\necho "%s $*" >>"%s"\nexit 1\n' "$tool" "$tmp/calls.log" >"$tmp/bin/$tool"
  chmod +x "$tmp/bin/$tool"
done
demo="$root/scripts/demo.sh"
# One case a line: refused or accepted, then the arguments ({out}: a folder in the scratch space).
cases="refused --fps 30 --frames 5 --out {out}
refused --scene --fps 30 --frames 5 --out {out} --loud
refused --scene --fps 30 --frames 5 --cursor yes --out {out}
refused --scene --fps 30 --frames 5 --out
refused --rect 10,10,5,20 --fps 30 --frames 5 --out {out}
refused --rect 10,20,50,20 --fps 30 --frames 5 --out {out}
refused --rect 1,2,3 --fps 30 --frames 5 --out {out}
refused --rect 1,2,3,4,5 --fps 30 --frames 5 --out {out}
refused --rect 1,2,3,4, --fps 30 --frames 5 --out {out}
refused --rect a,b,c,d --fps 30 --frames 5 --out {out}
refused --rect +1,2,3,4 --fps 30 --frames 5 --out {out}
refused --rect 0,0,3000000000,4 --fps 30 --frames 5 --out {out}
refused --rect 0,0,20000,48 --fps 30 --frames 5 --out {out}
refused --rect 0,0,64,48 --fps 0 --frames 5 --out {out}
refused --rect 0,0,64,48 --fps -5 --frames 5 --out {out}
refused --rect 0,0,64,48 --fps fast --frames 5 --out {out}
refused --rect 0,0,64,48 --fps 1000.5 --frames 5 --out {out}
refused --rect 0,0,64,48 --fps 0.0005 --frames 5 --out {out}
refused --rect 0,0,64,48 --fps 1e4 --frames 5 --out {out}
refused --rect 0,0,64,48 --frames 5 --out {out}
refused --rect 0,0,64,48 --fps 30 --frames 0 --out {out}
refused --rect 0,0,64,48 --fps 30 --frames 2.5 --out {out}
refused --rect 0,0,64,48 --fps 30 --seconds 0 --out {out}
refused --rect 0,0,64,48 --fps 30 --seconds 90000 --out {out}
refused --rect 0,0,64,48 --fps 30 --seconds 1 --frames 5 --out {out}
refused --rect 0,0,64,48 --fps 30 --out {out}
refused --rect 0,0,64,48 --fps 30 --frames 5
refused --scene --fps 30 --frames 5 --out {out} --out {out}
refused --check --fps 30
refused --rect 0,0,64,48 --check
refused --check=
refused --check= --check
accepted --check={out}
accepted --scene --fps .5e2 --frames 2 --out {out}
accepted --rect 0,0,64,48 --fps 29.97 --frames 1 --cursor --out {out}/v.avi"
failed=0
count=0
while read -r verdict arguments; do
  count=$((count + 1))
  out="$tmp/out$count"
  # shellcheck disable=SC2086
  set -- ${arguments//\{out\}/$out}
  fail() { echo "FAIL ($*): $verdict: demo.sh $arguments"; failed=1; }
  : >"$tmp/calls.log"
  demo_err=$(PATH="$tmp/bin:$PATH" "$demo" "$@" 2>&1 >/dev/null)
  demo_status=$?
  # wine-run.sh gives the program's standard error on its standard output.
  record_err=$(cd "$bin" && RECORD_COMMAND_NAME="$demo" "$root/scripts/wine-run.sh" ./record.exe "$@" 2>&1)
  record_status=$?
  record_err=$(printf '%s' "$record_err" | tr -d '\r')
  if [ "$verdict" = refused ]; then
    [ "$record_status" -eq 2 ] || fail "record.exe: status $record_status, not 2: $record_err"
    [ "$demo_status" -eq 2 ] || fail "demo.sh: status $demo_status, not 2: $demo_err"
    [ ! -s "$tmp/calls.log" ] || fail "demo.sh called: $(tr '\n' ';' <"$tmp/calls.log")"
    [ "$demo_err" = "$record_err" ] || fail "messages differ:
  demo.sh:    $demo_err
  record.exe: $record_err"
  else
    [ "$record_status" -eq 0 ] || fail "record.exe: status $record_status: $record_err"
    grep -q '^sudo \|^apt-get \|^dpkg\|^cmake ' "$tmp/calls.log" || fail "demo.sh did not go on to install and build: $demo_err"
  fi
done <<<"$cases"
[ $failed -eq 0 ] && echo "demo.sh arguments: $count cases, each with record.exe's verdict and message"
exit $failed
