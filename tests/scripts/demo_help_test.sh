#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# scripts/demo.sh --help (and -h) answers from the sources alone: it prints what the script does,
# then the recorder's usage exactly as examples/record/usage.txt holds it (the text record.exe
# prints), and installs, configures, builds and runs nothing: every tool it could reach for is a
# stand-in on PATH that notes its call.
set -uo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
failed=0
mkdir -p "$tmp/bin"
for tool in sudo apt-get dpkg dpkg-query cmake ctest make ninja wine wineserver Xvfb; do
  printf '#!/bin/sh\necho "%s $*" >>"%s"\nexit 1\n' "$tool" "$tmp/calls.log" >"$tmp/bin/$tool"
  chmod +x "$tmp/bin/$tool"
done
usage=$(cat "$root/examples/record/usage.txt")
for flag in --help -h; do
  : >"$tmp/calls.log"
  out=$(PATH="$tmp/bin:$PATH" "$root/scripts/demo.sh" "$flag" 2>&1)
  status=$?
  fail() { echo "FAIL demo.sh $flag: $*"; failed=1; }
  [ "$status" -eq 0 ] || fail "status $status"
  [ ! -s "$tmp/calls.log" ] || fail "called: $(tr '\n' ';' <"$tmp/calls.log")"
  case "$out" in
    "usage: scripts/demo.sh"*) ;;
    *) fail "does not begin with its own usage line:
$out" ;;
  esac
  [ "${out: -${#usage}}" = "$usage" ] || fail "does not end with examples/record/usage.txt:
$out"
done
[ $failed -eq 0 ] && echo "demo.sh --help: its own description, then the recorder's usage; nothing installed or built"
exit $failed
