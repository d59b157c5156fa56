#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# scripts/deb-src-entry.sh on sample apt configurations, each in a folder of its own: the entry it
# prints (or that it prints none, or fails) for each case of the table below.
set -uo pipefail
script=$(cd "$(dirname "$0")/../.." && pwd)/scripts/deb-src-entry.sh
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
passed=0
failed=0

# case NAME EXPECTED_STATUS EXPECTED_OUTPUT: runs the script on $tmp/NAME (files made by the caller).
check() {
  local name=$1 want_status=$2 want=$3 got status
  got=$(DXGICAPTURE_APT_DIR="$tmp/$name/apt" DXGICAPTURE_OS_RELEASE="$tmp/$name/os-release" "$script" 2>"$tmp/$name.err")
  status=$?
  if [ "$status" = "$want_status" ] && [ "$got" = "$want" ]; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    echo "FAIL $name: status $status (expected $want_status), output:"
    printf '%s\n' "$got"
    echo "expected:"
    printf '%s\n' "$want"
    echo "stderr: $(cat "$tmp/$name.err")"
  fi
}
# apt NAME FILE CONTENT: writes apt/FILE of case NAME (and its bookworm os-release).
apt() {
  mkdir -p "$(dirname "$tmp/$1/apt/$2")"
  printf '%s\n' "$3" >"$tmp/$1/apt/$2"
  [ -f "$tmp/$1/os-release" ] || printf 'PRETTY_NAME="Debian GNU/Linux 12 (bookworm)"\nVERSION_CODENAME=bookworm\n' >"$tmp/$1/os-release"
}

keyring=/usr/share/keyrings/debian-archive-keyring.gpg

# A deb822 file as Debian installs it: the release and updates suites, and security apart.
apt deb822 sources.list.d/debian.sources "Types: deb
# a comment inside the stanza
URIs: http://deb.debian.org/debian
Suites: bookworm bookworm-updates
Components: main
Signed-By: $keyring

Types: deb
URIs: http://deb.debian.org/debian-security
Suites: bookworm-security
Components: main
Signed-By: $keyring"
check deb822 0 "Types: deb-src
URIs: http://deb.debian.org/debian
Suites: bookworm
Components: main
Signed-By: $keyring"

# A local mirror in the one-line format, without Signed-By.
apt mirror sources.list "deb http://mirror.example.internal/debian bookworm main contrib non-free-firmware
deb http://mirror.example.internal/debian-security bookworm-security main
# deb http://deb.debian.org/debian bookworm main"
check mirror 0 "Types: deb-src
URIs: http://mirror.example.internal/debian
Suites: bookworm
Components: main"

# A snapshot archive with options in brackets.
apt snapshot sources.list.d/snapshot.list \
  "deb [arch=amd64 signed-by=/etc/apt/keyrings/snap.gpg check-valid-until=no] http://snapshot.debian.org/archive/debian/20250520T000000Z bookworm main"
check snapshot 0 "Types: deb-src
URIs: http://snapshot.debian.org/archive/debian/20250520T000000Z
Suites: bookworm
Components: main
Signed-By: /etc/apt/keyrings/snap.gpg"

# A deb-src line of the same URI (with a trailing slash) already there: nothing to add.
apt present sources.list "deb http://mirror.example.internal/debian bookworm main
deb-src http://mirror.example.internal/debian/ bookworm main"
check present 0 ""

# deb and deb-src in one stanza: nothing to add.
apt both sources.list.d/debian.sources "Types: deb deb-src
URIs: http://deb.debian.org/debian
Suites: bookworm
Components: main"
check both 0 ""

# A deb-src of another suite or without main does not count; a disabled stanza is not read.
apt partial sources.list.d/debian.sources "Types: deb
URIs: http://deb.debian.org/debian
Suites: bookworm
Components: main

Types: deb-src
URIs: http://deb.debian.org/debian
Suites: bookworm-updates
Components: main

Types: deb-src
URIs: http://deb.debian.org/debian
Suites: bookworm
Components: contrib

Types: deb
URIs: http://disabled.example.internal/debian
Suites: bookworm
Components: main
Enabled: no"
check partial 0 "Types: deb-src
URIs: http://deb.debian.org/debian
Suites: bookworm
Components: main"

# Our own earlier entry (of another URI) is left out of the look: the machine's entry wins.
apt ours sources.list.d/debian.sources "Types: deb
URIs: http://mirror.example.internal/debian
Suites: bookworm
Components: main"
apt ours sources.list.d/dxgicapture-src.sources "Types: deb-src
URIs: http://deb.debian.org/debian
Suites: bookworm
Components: main"
check ours 0 "Types: deb-src
URIs: http://mirror.example.internal/debian
Suites: bookworm
Components: main"

# An embedded key: Signed-By's continuation lines go along as they are.
apt embedded sources.list.d/debian.sources "Types: deb
URIs: http://deb.debian.org/debian
Suites: bookworm
Components: main
Signed-By:
 -----BEGIN PGP PUBLIC KEY BLOCK-----
 .
 mDMEZ0example
 -----END PGP PUBLIC KEY BLOCK-----"
check embedded 0 "Types: deb-src
URIs: http://deb.debian.org/debian
Suites: bookworm
Components: main
Signed-By: 
 -----BEGIN PGP PUBLIC KEY BLOCK-----
 .
 mDMEZ0example
 -----END PGP PUBLIC KEY BLOCK-----"

# Two archives of the release suite: one stanza each, in their order.
apt two sources.list "deb http://one.example.internal/debian bookworm main
deb http://two.example.internal/debian bookworm main"
check two 0 "Types: deb-src
URIs: http://one.example.internal/debian
Suites: bookworm
Components: main

Types: deb-src
URIs: http://two.example.internal/debian
Suites: bookworm
Components: main"

# Only the security archive: no entry of the release suite, so it fails rather than guess.
apt security sources.list "deb http://deb.debian.org/debian-security bookworm-security main"
check security 1 ""

# What it printed, once written by someone else, is an existing entry: run again, nothing.
apt again sources.list.d/debian.sources "Types: deb
URIs: http://mirror.example.internal/debian
Suites: bookworm
Components: main"
DXGICAPTURE_APT_DIR="$tmp/again/apt" DXGICAPTURE_OS_RELEASE="$tmp/again/os-release" "$script" \
  >"$tmp/again/apt/sources.list.d/written.sources"
check again 0 ""

echo "deb-src-entry: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
