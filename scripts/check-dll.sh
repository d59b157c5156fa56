#!/usr/bin/env bash
# Checks what a host sees of a built DXGICapture.dll: the PE format, the one export by its
# undecorated name, and imports from system DLLs only.
set -euo pipefail
dll=$1
expect_format=$2   # pei-i386 or pei-x86-64
objdump=$3
dump=$("$objdump" -p "$dll")
fail() { echo "check-dll: $*" >&2; exit 1; }
format=$("$objdump" -f "$dll" | sed -n 's/.*file format \(.*\)$/\1/p')
[ "$format" = "$expect_format" ] || fail "format $format, expected $expect_format"
exports=$(printf '%s\n' "$dump" | sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' | sed -n 's/^\s*\[ *[0-9]*\] //p')
[ "$exports" = "CreateDXGICaptureInstance" ] || fail "exports '$exports', expected exactly CreateDXGICaptureInstance"
system='^(KERNEL32|USER32|GDI32|D3D11|DXGI|DWMAPI|WINMM|WS2_32|MSWSOCK|MSVCRT|ADVAPI32|api-ms-win-[a-z0-9-]+)\.dll$'
while read -r name; do
  printf '%s\n' "$name" | grep -qiE "$system" || fail "imports $name, which is not a system DLL"
done < <(printf '%s\n' "$dump" | sed -n 's/^\s*DLL Name: //p')
echo "check-dll: $dll is $format, exports CreateDXGICaptureInstance, imports:" \
  $(printf '%s\n' "$dump" | sed -n 's/^\s*DLL Name: //p' | tr '\n' ' ')
