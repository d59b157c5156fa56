#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Checks what a host sees of a built DXGICapture.dll: the PE format, the one export by its
# undecorated name, and imports from system DLLs only. Given a version (x.y.z), also the version
# resource, and that the DLL ships without debug information but names the file that has it
# (its .gnu_debuglink), through which the export's address resolves to its source line.
set -euo pipefail
dll=$1
expect_format=$2   # pei-i386 or pei-x86-64
objdump=$3         # the mingw-w64 objdump; windres and addr2line are taken from beside it
expect_version=${4:-}
dump=$("$objdump" -p "$dll")
fail() { echo "check-dll: $*" >&2; exit 1; }
format=$("$objdump" -f "$dll" | sed -n 's/.*file format \(.*\)$/\1/p')
[ "$format" = "$expect_format" ] || fail "format $format, expected $expect_format"
exports=$(printf '%s\n' "$dump" | sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' | sed -n 's/^\s*\[ *[0-9]*\] //p')
[ "$exports" = "CreateDXGICaptureInstance" ] || fail "exports '$exports', expected exactly CreateDXGICaptureInstance"
system='^(KERNEL32|USER32|GDI32|D3D11|DXGI|DWMAPI|WINMM|WTSAPI32|WS2_32|MSWSOCK|MSVCRT|ADVAPI32|api-ms-win-[a-z0-9-]+)\.dll$'
while read -r name; do
  printf '%s\n' "$name" | grep -qiE "$system" || fail "imports $name, which is not a system DLL"
done < <(printf '%s\n' "$dump" | sed -n 's/^\s*DLL Name: //p')

if [ -n "$expect_version" ]; then
  tools=${objdump%objdump}
  rc=$("${tools}windres" -i "$dll" -O rc)
  IFS=. read -r major minor patch <<<"$expect_version"
  for want in "FILEVERSION $major, $minor, $patch, 0" "PRODUCTVERSION $major, $minor, $patch, 0" \
      "VALUE \"FileVersion\", \"$expect_version\"" "VALUE \"ProductVersion\", \"$expect_version\"" \
      "VALUE \"OriginalFilename\", \"DXGICapture.dll\"" "VALUE \"FileDescription\", \"" "FILETYPE 0x2"; do
    printf '%s\n' "$rc" | grep -qF "$want" || fail "version resource lacks '$want':
$rc"
  done
  sections=$("$objdump" -h "$dll")
  ! printf '%s\n' "$sections" | grep -q ' \.debug_' || fail "the DLL carries debug sections"
  tmp=$(mktemp -d)
  trap 'rm -rf "$tmp"' EXIT
  "${tools}objcopy" --dump-section .gnu_debuglink="$tmp/link" "$dll" "$tmp/copy" 2>/dev/null || fail "no .gnu_debuglink section"
  [ -s "$tmp/link" ] || fail "no .gnu_debuglink section"
  link=$(tr '\000' '\n' <"$tmp/link" | head -n 1)
  [ "$link" = "$(basename "$dll").debug" ] || fail "debug link names '$link', expected $(basename "$dll").debug"
  debug="$(dirname "$dll")/$link"
  "$objdump" -h "$debug" | grep -q ' \.debug_info ' || fail "$debug has no .debug_info"
  base=$(printf '%s\n' "$dump" | sed -n 's/^ImageBase\s*\([0-9a-fA-F]*\)$/\1/p')
  rva=$(printf '%s\n' "$dump" | sed -n 's/^\s*\[ *0\] +base\[ *1\] \([0-9a-fA-F]*\) Export RVA$/\1/p')
  where=$("${tools}addr2line" -f -e "$dll" "$(printf '0x%x' $((0x$base + 0x$rva)))" | tr '\n' ' ')
  printf '%s\n' "$where" | grep -qE '^CreateDXGICaptureInstance .*/capture/Export\.cpp:[0-9]+ $' \
    || fail "the export's address resolves to '$where' through the debug link, expected CreateDXGICaptureInstance in capture/Export.cpp"
  echo "check-dll: version resource $expect_version; debug information in $link ($where)"
fi
echo "check-dll: $dll is $format, exports CreateDXGICaptureInstance, imports:" \
  $(printf '%s\n' "$dump" | sed -n 's/^\s*DLL Name: //p' | tr '\n' ' ')
