#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Every relative link of the README and of docs/ names a file or folder of the tree, and every
# #anchor one of the target's headings.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
cd "$root"
failed=0
# GitHub's anchor of a heading: lower case, punctuation dropped, spaces as hyphens.
anchors() { sed -n 's/^#\{1,6\} //p' "$1" | tr 'A-Z' 'a-z' | sed 's/[^a-z0-9 _-]//g; s/ /-/g'; }
for doc in README.md docs/*.md; do
  dir=$(dirname "$doc")
  # [text](target): targets without a scheme are the tree's own.
  while IFS= read -r target; do
    case "$target" in http://*|https://*|mailto:*) continue ;; esac
    path=${target%%#*}
    anchor=""
    [ "$path" != "$target" ] && anchor=${target#*#}
    file="$doc"
    if [ -n "$path" ]; then
      file="$dir/$path"
      [ -e "$file" ] || { echo "$doc: link to $target: no such file"; failed=1; continue; }
    fi
    if [ -n "$anchor" ] && ! anchors "$file" | grep -qx -- "$anchor"; then
      echo "$doc: link to $target: no such heading"; failed=1
    fi
  done < <(grep -o '\](\([^)]*\))' "$doc" | sed 's/^](//; s/)$//')
done
[ $failed -eq 0 ] && echo "doc links: every link resolves"
exit $failed
