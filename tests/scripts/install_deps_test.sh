#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# scripts/install-deps.sh as a user who is not root meets it, on a copy of the scripts in a folder
# of its own, with stand-ins for the system's tools on PATH: id says uid 1000; sudo resets the
# environment as sudo's default env_reset does; dpkg-query finds one package missing; apt-get
# notes how it was called and, for `source`, fails as it does without deb-src entries.
# Checks: apt-get install gets DEBIAN_FRONTEND=noninteractive through sudo; a failing
# `apt-get source` fails the script and its own message is shown.
set -uo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
failed=0
fail() { echo "FAIL $*"; failed=1; }

mkdir -p "$tmp/repo/scripts" "$tmp/bin" "$tmp/apt/sources.list.d"
cp "$root/scripts/install-deps.sh" "$root/scripts/deb-src-entry.sh" "$tmp/repo/scripts/"
printf 'deb http://deb.debian.org/debian bookworm main\n' >"$tmp/apt/sources.list"
printf 'VERSION_CODENAME=bookworm\n' >"$tmp/os-release"
log="$tmp/calls.log"

stub() { printf '#!/usr/bin/env bash\n%s\n' "$2" >"$tmp/bin/$1"; chmod +x "$tmp/bin/$1"; }
stub id 'if [ "${1:-}" = -u ]; then echo 1000; else echo "uid=1000(user)"; fi'
stub sudo 'echo "sudo $*" >>"'"$log"'"; exec env -i PATH="$PATH" "$@"'
stub dpkg 'if [ "${1:-}" = --print-foreign-architectures ]; then echo i386; fi'
stub dpkg-query 'for a in "$@"; do last=$a; done; [ "$last" = xvfb ] && exit 1; printf "install ok installed"'
stub apt-get 'echo "apt-get DEBIAN_FRONTEND=${DEBIAN_FRONTEND:-} $*" >>"'"$log"'"
if [ "${1:-}" = source ]; then
  echo "Reading package lists..."
  echo "E: You must put some '"'"'deb-src'"'"' URIs in your sources.list" >&2
  exit 100
fi'

out=$(PATH="$tmp/bin:$PATH" DXGICAPTURE_APT_DIR="$tmp/apt" DXGICAPTURE_OS_RELEASE="$tmp/os-release" \
  DEBIAN_FRONTEND= "$tmp/repo/scripts/install-deps.sh" 2>&1)
status=$?

install=$(grep '^apt-get .* install ' "$log")
case "$install" in
  "apt-get DEBIAN_FRONTEND=noninteractive install "*xvfb) ;;
  *) fail "apt-get install through sudo: expected DEBIAN_FRONTEND=noninteractive and xvfb, got: '$install'" ;;
esac
grep -q '^sudo ' "$log" || fail "sudo was never used by a user who is not root"
[ "$status" -ne 0 ] || fail "a failing apt-get source left the script with status 0"
printf '%s\n' "$out" | grep -q "E: You must put some 'deb-src' URIs" \
  || fail "apt-get source's own message is not shown; the script printed:
$out"

if [ $failed -ne 0 ]; then
  echo "calls:"
  cat "$log"
  exit 1
fi
echo "install-deps: DEBIAN_FRONTEND passes sudo; apt-get source's failure is shown"
