#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Every command block of README.md and docs/*.md (the indented ones: a line of four spaces' indent
# after a blank line, outside fences, and the lines of that indent after it) is run as written, or
# checked for what it is, by the kind its row of the table below gives it. A block no row claims,
# or one that two rows claim, fails; so does a row that claims no block. Each runs in bash with
# `set -e`, without the Wine settings of the caller's environment (WINEDEBUG, WINEPREFIX,
# WINEDLLOVERRIDES), as a user's shell runs it; its output must hold none of Wine's debug lines.
# Nothing but the word SDK, the placeholder for where a package was unpacked, is replaced.
#
# Kinds:
#   checkout     run in the checkout's root (it names the checkout's scripts and build trees)
#   demo         a checkout block; its summary is the one recorder.md's sample is held to
#   bench-build  a checkout block; every program performance.md runs from build/host-release is built
#   hosts-cmake  run in the checkout's root, SDK the unpacked win64 package; the hosts it builds
#                capture under Wine
#   hosts-mingw  run in a scratch copy of the win32 package's examples/hosts, SDK that package; then
#                with the x86_64 compilers and the win64 package, as the guide says; each program
#                captures under Wine
#   ci           the command .ci/run runs (this test runs inside it)
#   usage        the recorder's usage lines, as examples/record/usage.txt holds them
#   summary      a recorder summary: its lines those of the demo's real run, every value the same
#                but counts and times (digits there stand for any)
#   windows      for Windows itself (cl, copy, C:\ paths): not run here
#
# Usage: recipes_test.sh (from the checkout, under scripts/with-display.sh, after both Windows
# builds and scripts/package.sh --reuse-builds; scripts/test.sh runs it so)
set -uo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
cd "$root"

# FILE, KIND, and an extended regular expression its first line matches.
table="README.md	demo	^scripts/demo\.sh$
README.md	ci	^scripts/test\.sh$
docs/host-guide.md	windows	C:[/\\\\]
docs/host-guide.md	hosts-cmake	^cmake -S examples/hosts .*-DCMAKE_TOOLCHAIN_FILE=
docs/host-guide.md	hosts-mingw	^i686-w64-mingw32-gcc
docs/host-guide.md	checkout	scripts/with-display\.sh wine build/win32/bin/record\.exe
docs/performance.md	bench-build	^cmake --preset host-release
docs/performance.md	checkout	^cmake --preset win32 && cmake --build --preset win32
docs/recorder.md	usage	^record --rect
docs/recorder.md	summary	^frames delivered: "

version=$(sed -n 's/^project(DXGICapture VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
scratch="$root/build/recipes"
rm -rf "$scratch"
mkdir -p "$scratch"
failed=0
ran=0
blocks_passed=0
blocks_failed=0
fail() { echo "FAIL $*"; failed=$((failed + 1)); }

# Blocks: scratch/blocks/N.txt (the text, indent removed) and N.where (FILE:LINE).
mkdir -p "$scratch/blocks"
for doc in README.md docs/*.md; do
  awk -v doc="$doc" -v dir="$scratch/blocks" '
    function flush() { if (n) { close(file); n = 0 } }
    /^```/ { flush(); fence = !fence; prev = $0; next }
    fence { prev = $0; next }
    n && /^    / { print substr($0, 5) >> file; prev = $0; next }
    n { flush() }
    /^    [^ ]/ && prev ~ /^[[:space:]]*$/ {
      count = 0; while ((getline line < (dir "/count")) > 0) count = line; close(dir "/count")
      count++; print count > (dir "/count"); close(dir "/count")
      file = dir "/" count ".txt"; print doc ":" NR > (dir "/" count ".where"); close(dir "/" count ".where")
      print substr($0, 5) > file; n = 1
    }
    { prev = $0 }
    END { flush() }' "$doc"
done
blocks=$(cat "$scratch/blocks/count" 2>/dev/null || echo 0)

# The packages, unpacked: SDK for the win32 and win64 blocks.
for preset in win32 win64; do
  zip="dist/DXGICapture-$version-$preset.zip"
  if [ -f "$zip" ]; then
    mkdir -p "$scratch/packages/$preset"
    unzip -q "$zip" -d "$scratch/packages/$preset"
  else
    fail "$zip is missing: run scripts/package.sh --reuse-builds first"
  fi
done
sdk_of() { echo "$scratch/packages/$1/DXGICapture-$version-$1"; }

# The word SDK where a path begins or is the whole value, and nothing else, made the package's folder.
with_sdk() { sed -E "s#(^|[[:space:]=\"'])SDK([/[:space:]\"']|\$)#\\1$1\\2#g; s#(^|[[:space:]=\"'])SDK([/[:space:]\"']|\$)#\\1$1\\2#g" "$2"; }

# Runs a script in a folder as a user's shell would; its output goes to LOG. Fails on a non-zero
# status and on Wine's debug lines in the output.
run_block() {  # NAME DIR SCRIPT LOG
  local name=$1 dir=$2 script=$3 log=$4 status=0
  ran=$((ran + 1))
  (cd "$dir" && env -u WINEDEBUG -u WINEPREFIX -u WINEDLLOVERRIDES bash -e "$script") >"$log" 2>&1 </dev/null || status=$?
  if [ $status -ne 0 ]; then
    fail "$name: exit status $status; the end of its output:"
    tail -n 25 "$log" | sed 's/^/    /'
    return 1
  fi
  if grep -Eq '^[0-9a-f]{4}:(err|fixme|warn|trace):' "$log"; then
    fail "$name: Wine's debug output came with it:"
    grep -E '^[0-9a-f]{4}:(err|fixme|warn|trace):' "$log" | head -n 5 | sed 's/^/    /'
    return 1
  fi
  return 0
}

# A minimal host must print the frame that showed its window, run from its own folder.
host_captures() {  # NAME EXE
  local out
  out=$(cd "$(dirname "$2")" && "$root/scripts/wine-run.sh" "./$(basename "$2")" 2>&1) || { fail "$1: $(basename "$2") failed: $out"; return; }
  printf '%s\n' "$out" | tr -d '\r' | grep -q '^captured frame [0-9]*: all 64x64 pixels' ||
    fail "$1: $(basename "$2") printed no captured frame: $out"
}

# Which row claims each block; every block exactly one, every row one block at least.
declare -A kind_of
declare -A row_used
for i in $(seq 1 "$blocks"); do
  where=$(cat "$scratch/blocks/$i.where")
  first=$(head -n 1 "$scratch/blocks/$i.txt")
  claims=0
  while IFS=$'\t' read -r file kind pattern; do
    if [ "${where%%:*}" = "$file" ] && printf '%s\n' "$first" | grep -Eq -- "$pattern"; then
      claims=$((claims + 1))
      kind_of[$i]=$kind
      row_used["$file $kind $pattern"]=1
    fi
  done <<<"$table"
  if [ $claims -eq 0 ]; then
    fail "$where: a block neither run nor marked: $first"
    kind_of[$i]=none
  elif [ $claims -gt 1 ]; then
    fail "$where: a block that $claims rows claim: $first"
    kind_of[$i]=none
  fi
done
while IFS=$'\t' read -r file kind pattern; do
  [ -n "${row_used["$file $kind $pattern"]:-}" ] || fail "the row $file $kind /$pattern/ claims no block"
done <<<"$table"

# The demo first: the summary blocks are held to its output.
demo_log=""
for pass in first rest; do
  for i in $(seq 1 "$blocks"); do
    kind=${kind_of[$i]}
    if [ $pass = first ]; then [ "$kind" = demo ] || continue; else [ "$kind" != demo ] || continue; fi
    where=$(cat "$scratch/blocks/$i.where")
    text="$scratch/blocks/$i.txt"
    name="$where ($kind)"
    log="$scratch/block-$i.log"
    block_before=$failed
    case "$kind" in
    demo | checkout)
      if run_block "$name" "$root" "$text" "$log"; then
        [ "$kind" = demo ] && demo_log=$log
        echo "ok   $name"
      fi
      ;;
    bench-build)
      if run_block "$name" "$root" "$text" "$log"; then
        missing=""
        for program in $(grep -o 'build/host-release/bench/[a-z_]*' docs/performance.md | sort -u); do
          [ -x "$program" ] || missing="$missing $program"
        done
        if [ -n "$missing" ]; then fail "$name: not built:$missing"; else echo "ok   $name"; fi
      fi
      ;;
    hosts-cmake)
      build=$(sed -n 's/.* -B \([^ ]*\) .*/\1/p' "$text" | head -n 1)
      case "$build" in build/?*) rm -rf "${root:?}/$build" ;; esac
      with_sdk "$(sdk_of win64)" "$text" >"$scratch/block-$i.sh"
      if run_block "$name" "$root" "$scratch/block-$i.sh" "$log"; then
        before=$failed
        for host in minimal_c minimal_cpp; do
          if [ -f "$root/$build/$host.exe" ]; then host_captures "$name" "$root/$build/$host.exe"; else fail "$name: no $build/$host.exe"; fi
        done
        [ $failed -eq $before ] && echo "ok   $name"
      fi
      ;;
    hosts-mingw)
      for preset in win32 win64; do
        dir="$scratch/hosts-mingw-$preset"
        rm -rf "$dir"
        cp -r "$(sdk_of $preset)/examples/hosts" "$dir"
        if [ $preset = win32 ]; then
          with_sdk "$(sdk_of $preset)" "$text" >"$scratch/block-$i-$preset.sh"
        else
          with_sdk "$(sdk_of $preset)" "$text" | sed 's/i686-w64-mingw32-/x86_64-w64-mingw32-/g' >"$scratch/block-$i-$preset.sh"
        fi
        if run_block "$name, $preset" "$dir" "$scratch/block-$i-$preset.sh" "$scratch/block-$i-$preset.log"; then
          before=$failed
          for exe in $(grep -o -- '-o [^ ]*\.exe' "$text" | sed 's/^-o //'); do
            if [ -f "$dir/$exe" ]; then host_captures "$name, $preset" "$dir/$exe"; else fail "$name, $preset: no $exe"; fi
          done
          [ $failed -eq $before ] && echo "ok   $name, $preset"
        fi
      done
      ;;
    ci)
      if grep -qxF "exec $(cat "$text")" .ci/run; then echo "ok   $name: .ci/run runs it, and so this test"; else fail "$name: .ci/run does not run it"; fi
      ;;
    usage)
      expected=$(sed -nE '/^(usage: | {7})record /p' examples/record/usage.txt | sed -E 's/^(usage: | {7})//')
      if [ "$(cat "$text")" = "$expected" ]; then echo "ok   $name"; else fail "$name: not examples/record/usage.txt's lines:
$expected"; fi
      ;;
    summary)
      # Counts and times: any digits. Everything else word for word, line for line.
      shape() { sed -E '/^(frames delivered|frames failed|index gaps|lateness|capture time|back-end changes|video):/ s/[0-9]+(\.[0-9]+)?/N/g'; }
      if [ -z "$demo_log" ]; then
        fail "$name: no run of the demo to hold it to"
      else
        real=$(tr -d '\r' <"$demo_log" | sed -n '/^frames delivered:/,/^output [0-9]*:/p' | shape)
        sample=$(shape <"$text")
        if [ "$sample" = "$real" ]; then echo "ok   $name"; else fail "$name: differs from the demo's real summary:
$(diff <(printf '%s\n' "$sample") <(printf '%s\n' "$real") | sed 's/^/    /')"; fi
      fi
      ;;
    windows)
      echo "--   $name: for Windows itself, not run here"
      ;;
    none) ;;
    esac
    if [ $failed -gt $block_before ] || [ "$kind" = none ]; then blocks_failed=$((blocks_failed + 1)); else blocks_passed=$((blocks_passed + 1)); fi
  done
done

[ "$blocks" -gt 0 ] || fail "no command blocks found in README.md and docs/"
echo "recipes: $blocks blocks ($ran runs): $blocks_passed passed, $blocks_failed failed"
[ $failed -eq 0 ] && rm -rf "$scratch"
[ $failed -eq 0 ]
