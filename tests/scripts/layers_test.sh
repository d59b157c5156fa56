#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The engine's folders are layers, and no file includes one of a layer above its own:
#   frame/                       the frame's geometry, rectangle and rotation arithmetic, checks
#   delivery/ pixels/ pointer/   over frame/ alone
#   dxgi/ gdi/                   the back ends, over the layers below
#   capture/                     the capture object, over everything
# Within the layers, the file pairs (X.h with X.cpp) include one another without a loop: a pair
# whose file includes a header of another pair, which in turn includes this pair's header, is
# a loop (a lower-level file including a higher-level one), and tsort finds it.
# Usage: layers_test.sh [source dir] (default: the repository this script is in).
set -uo pipefail
root=${1:-"$(cd "$(dirname "$0")/../.." && pwd)"}
cd "$root" || exit 2

level() {
  case $1 in
    frame) echo 0 ;;
    delivery | pixels | pointer) echo 1 ;;
    dxgi | gdi) echo 2 ;;
    capture) echo 3 ;;
    *) echo "" ;;
  esac
}

failed=0
edges=$(mktemp)
trap 'rm -f "$edges"' EXIT
for file in $(find capture delivery dxgi frame gdi pixels pointer -name '*.h' -o -name '*.cpp' | sort); do
  folder=${file%%/*}
  unit=${file%.*}
  echo "$unit $unit" >>"$edges"
  for included in $(sed -n 's/^#include "\([a-z]*\/[A-Za-z0-9_]*\)\.h".*/\1/p' "$file"); do
    to=${included%%/*}
    from_level=$(level "$folder")
    to_level=$(level "$to")
    if [ -z "$to_level" ]; then
      echo "$file includes $included.h, which is in no engine layer"
      failed=1
    elif [ "$to_level" -gt "$from_level" ]; then
      echo "$file ($folder/, layer $from_level) includes $included.h ($to/, layer $to_level)"
      failed=1
    elif [ "$to_level" -eq "$from_level" ] && [ "$to" != "$folder" ]; then
      echo "$file ($folder/) includes $included.h from $to/, a folder of the same layer"
      failed=1
    fi
    [ "$included" != "$unit" ] && echo "$unit $included" >>"$edges"
  done
done
if ! tsort "$edges" >/dev/null 2>"$edges.loop"; then
  echo "file pairs that include one another in a loop:"
  sed -n "s/^tsort: //p" "$edges.loop" | grep -v "input contains a loop"
  failed=1
fi
rm -f "$edges.loop"
[ "$failed" -eq 0 ] && echo "no file includes one of a layer above its own, and no file pairs include one another in a loop"
exit "$failed"
