#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# What a host developer does with the installed SDK of one Windows build, as one check each:
#   sdk_test.sh install  BUILD ARCH   cmake --install gives exactly the expected tree
#   sdk_test.sh consumer BUILD ARCH   examples/hosts, configured with find_package(DXGICapture CONFIG)
#                                     against that tree by mingw-w64, builds; both hosts capture under Wine
#   sdk_test.sh msvc     BUILD ARCH   minimal.c built for the Microsoft ABI (clang, lld-link,
#                                     DXGICapture.lib; no Windows SDK) from the command line and
#                                     from a CMake project with clang-cl, captures under Wine
# ARCH is i686 or x86_64. Wine runs need an X display (scripts/with-display.sh).
set -euo pipefail
mode=$1
build=$(cd "$2" && pwd)
arch=$3
root=$(cd "$(dirname "$0")/../.." && pwd)
work="$build/sdk-test/$mode"
prefix="$work/prefix"
fail() { echo "sdk_test $mode ($arch): $*" >&2; exit 1; }

rm -rf "$work"
mkdir -p "$work"
cmake --install "$build" --prefix "$prefix" >"$work/install.log" || { cat "$work/install.log"; fail "cmake --install failed"; }

# Runs a Windows program from its own folder; it must print the frame that showed its window.
run_host() {
  local exe=$1 out
  out=$(cd "$(dirname "$exe")" && "$root/scripts/wine-run.sh" "./$(basename "$exe")") || fail "$(basename "$exe") failed: $out"
  printf '%s\n' "$out"
  printf '%s\n' "$out" | tr -d '\r' | grep -q '^captured frame [0-9]*: all 64x64 pixels B,G,R = 48,160,224, the colour of our window$' \
    || fail "$(basename "$exe") printed no frame that showed its window"
}

case "$mode" in
install)
  expected="bin/DXGICapture.dll
bin/DXGICapture.dll.debug
bin/record.exe
include/DXGICapture.h
lib/DXGICapture.lib
lib/cmake/DXGICapture/DXGICaptureConfig.cmake
lib/cmake/DXGICapture/DXGICaptureConfigVersion.cmake
lib/libDXGICapture.dll.a"
  got=$(cd "$prefix" && find . -type f | sed 's,^\./,,' | LC_ALL=C sort)
  [ "$got" = "$expected" ] || fail "installed tree differs:
$(diff <(printf '%s\n' "$expected") <(printf '%s\n' "$got") || true)"
  # The two import libraries name the same DLL and the same export.
  for lib in DXGICapture.lib libDXGICapture.dll.a; do
    syms=$(llvm-nm "$prefix/lib/$lib" 2>/dev/null | grep -c '__imp__\{0,1\}CreateDXGICaptureInstance$' || true)
    [ "$syms" = 1 ] || fail "$lib: expected one __imp_ symbol of CreateDXGICaptureInstance, found $syms"
  done
  llvm-readobj "$prefix/lib/DXGICapture.lib" | grep -q 'Format: COFF-import-file' \
    || fail "DXGICapture.lib is not in the short import format of Microsoft's linker"
  echo "sdk_test install ($arch): installed tree as expected"
  ;;
consumer)
  toolchain="$root/cmake/mingw-$arch.cmake"
  cmake -S "$root/examples/hosts" -B "$work/build" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_PREFIX_PATH="$prefix" "-DCMAKE_C_FLAGS=-Wall -Wextra -Werror" "-DCMAKE_CXX_FLAGS=-Wall -Wextra -Werror" \
    >"$work/configure.log" 2>&1 || { cat "$work/configure.log"; fail "configure failed"; }
  grep -q "DXGICapture_DIR:PATH=$prefix/lib/cmake/DXGICapture" "$work/build/CMakeCache.txt" \
    || fail "find_package did not take the installed package"
  cmake --build "$work/build" >"$work/build.log" 2>&1 || { cat "$work/build.log"; fail "build failed"; }
  for host in minimal_c minimal_cpp; do
    [ -f "$work/build/DXGICapture.dll" ] || fail "DXGICapture.dll was not copied beside $host"
    run_host "$work/build/$host.exe"
  done
  # The other architecture's package is not taken.
  if [ "$arch" = i686 ]; then other=x86_64; else other=i686; fi
  if cmake -S "$root/examples/hosts" -B "$work/other" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-$other.cmake" \
      -DCMAKE_PREFIX_PATH="$prefix" >"$work/other.log" 2>&1; then
    fail "a $other project accepted the $arch package"
  fi
  grep -q 'DXGICaptureConfig.cmake, version: [0-9.]* ([0-9]*bit)' "$work/other.log" \
    || { cat "$work/other.log"; fail "the $other project was not refused for the package's pointer size"; }
  echo "sdk_test consumer ($arch): find_package build captured with both hosts"
  ;;
msvc)
  if [ "$arch" = i686 ]; then
    target=i686-pc-windows-msvc machine=i386 lldmachine=x86
  else
    target=x86_64-pc-windows-msvc machine=i386:x86-64 lldmachine=x64
  fi
  out="$work/out"
  mkdir -p "$out"
  # Import libraries for the system DLLs the host calls, from definition files. Their functions
  # are __stdcall: on i686 their symbols carry @<argument bytes>, which -k drops from the
  # imported names.
  stdcall_lib() {  # NAME FUNCTION:BYTES...
    local name=$1 f
    shift
    {
      echo "LIBRARY $name.dll"
      echo "EXPORTS"
      for f in "$@"; do
        if [ "$arch" = i686 ]; then echo "  ${f%%:*}@${f##*:}"; else echo "  ${f%%:*}"; fi
      done
    } >"$work/$name.def"
    llvm-dlltool -m "$machine" -k -d "$work/$name.def" -l "$work/$name.lib"
  }
  stdcall_lib kernel32 CreateEventW:16 SetEvent:4 WaitForSingleObject:8 CloseHandle:4 GetTickCount:0 GetModuleHandleW:4
  stdcall_lib user32 RegisterClassW:4 CreateWindowExW:48 DefWindowProcW:16 DestroyWindow:4 PeekMessageW:20 \
    DispatchMessageW:4 MsgWaitForMultipleObjects:20
  stdcall_lib gdi32 CreateSolidBrush:4 DeleteObject:4
  printf 'LIBRARY msvcrt.dll\nEXPORTS\n  printf\n  puts\n  exit\n' >"$work/msvcrt.def"
  llvm-dlltool -m "$machine" -d "$work/msvcrt.def" -l "$work/msvcrt.lib"
  cflags=(--target="$target" -O2 -Wall -Wextra -Werror -ffreestanding -fno-stack-protector
          -isystem "$root/tests/sdk/msvc-include" -I "$prefix/include")
  clang "${cflags[@]}" -c "$root/examples/hosts/minimal.c" -o "$work/minimal.obj"
  clang "${cflags[@]}" -c "$root/tests/sdk/msvc-entry.c" -o "$work/entry.obj"
  lld-link /nologo /machine:"$lldmachine" /subsystem:console /entry:mainCRTStartup /nodefaultlib \
    /out:"$out/minimal_msvc.exe" "$work/minimal.obj" "$work/entry.obj" \
    "$prefix/lib/DXGICapture.lib" "$work/kernel32.lib" "$work/user32.lib" "$work/gdi32.lib" "$work/msvcrt.lib"
  # The program imports the export by its undecorated name from DXGICapture.dll.
  llvm-readobj --coff-imports "$out/minimal_msvc.exe" >"$work/imports.txt"
  grep -A3 'Name: DXGICapture.dll' "$work/imports.txt" | grep -q 'Symbol: CreateDXGICaptureInstance ' \
    || { cat "$work/imports.txt"; fail "minimal_msvc.exe does not import CreateDXGICaptureInstance from DXGICapture.dll"; }
  cp "$prefix/bin/DXGICapture.dll" "$out/"
  run_host "$out/minimal_msvc.exe"
  # The same host from a CMake project of Microsoft's kind (clang-cl, lld-link): find_package
  # gives it DXGICapture.lib.
  cmake -S "$root/tests/sdk/msvc-consumer" -B "$work/cmake" -DCMAKE_TOOLCHAIN_FILE="$root/tests/sdk/clang-cl.cmake" \
    -DDXGICAPTURE_MSVC_TARGET="$target" -DDXGICAPTURE_MSVC_SYSLIBS="$work/kernel32.lib;$work/user32.lib;$work/gdi32.lib;$work/msvcrt.lib" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_PREFIX_PATH="$prefix" \
    >"$work/cmake-configure.log" 2>&1 || { cat "$work/cmake-configure.log"; fail "configure of the clang-cl project failed"; }
  cmake --build "$work/cmake" >"$work/cmake-build.log" 2>&1 || { cat "$work/cmake-build.log"; fail "build of the clang-cl project failed"; }
  run_host "$work/cmake/minimal_c.exe"
  echo "sdk_test msvc ($arch): hosts for the Microsoft ABI captured (command line and CMake)"
  ;;
*)
  fail "unknown mode"
  ;;
esac
