#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Prints the deb-src entry (deb822 format) that the Windows build's Boost sources need, made from
# this machine's own apt configuration: for every enabled binary entry of the Debian release suite
# (VERSION_CODENAME of os-release, e.g. bookworm) with the main component, a deb-src stanza with the
# same URI, that suite, main, and the entry's Signed-By. So it follows a local mirror or a snapshot
# archive. Prints nothing when deb-src entries for all of them exist already. Reads both formats:
# deb822 sources.list.d/*.sources and one-line sources.list and sources.list.d/*.list.
#   DXGICAPTURE_APT_DIR      apt's configuration folder (default /etc/apt)
#   DXGICAPTURE_OS_RELEASE   the os-release file (default /etc/os-release)
#   DXGICAPTURE_SRC_ENTRY    the file install-deps.sh writes, left out of the look for existing
#                            entries (default sources.list.d/dxgicapture-src.sources)
set -euo pipefail
apt_dir=${DXGICAPTURE_APT_DIR:-/etc/apt}
os_release=${DXGICAPTURE_OS_RELEASE:-/etc/os-release}
ours=${DXGICAPTURE_SRC_ENTRY:-$apt_dir/sources.list.d/dxgicapture-src.sources}

suite=$(sed -n 's/^VERSION_CODENAME=["]\{0,1\}\([^"]*\)["]\{0,1\}$/\1/p' "$os_release" 2>/dev/null | head -n 1)
if [ -z "$suite" ]; then
  echo "deb-src-entry: no VERSION_CODENAME in $os_release" >&2
  exit 1
fi

files=()
[ -f "$apt_dir/sources.list" ] && files+=("$apt_dir/sources.list")
for f in "$apt_dir"/sources.list.d/*.list "$apt_dir"/sources.list.d/*.sources; do
  [ -f "$f" ] && [ "$f" != "$ours" ] && files+=("$f")
done
[ ${#files[@]} -gt 0 ] || { echo "deb-src-entry: no apt sources in $apt_dir" >&2; exit 1; }

# Every entry as records "type<TAB>uri<TAB>suite<TAB>components<TAB>signed-by", one per type, URI
# and suite; a Signed-By of several lines (an embedded key) keeps them joined by \001.
records() {
  local f
  for f in "${files[@]}"; do
    case "$f" in
    *.sources)
      awk '
        function flush(   nt, t, nu, u, ns, s, i, j, k) {
          if (!nfield) return
          if (tolower(field["enabled"]) != "no") {
            nt = split(field["types"], t, /[ \t]+/)
            nu = split(field["uris"], u, /[ \t]+/)
            ns = split(field["suites"], s, /[ \t]+/)
            for (i = 1; i <= nt; i++) for (j = 1; j <= nu; j++) for (k = 1; k <= ns; k++)
              if (t[i] != "" && u[j] != "" && s[k] != "")
                printf "%s\t%s\t%s\t%s\t%s\n", t[i], u[j], s[k], field["components"], field["signed-by"]
          }
          delete field
          nfield = 0
          last = ""
        }
        /^#/ { next }
        /^[ \t]*$/ { flush(); next }
        /^[ \t]/ { if (last != "") field[last] = field[last] "\001" $0; next }
        {
          name = tolower(substr($0, 1, index($0, ":") - 1))
          value = substr($0, index($0, ":") + 1)
          sub(/^[ \t]+/, "", value); sub(/[ \t]+$/, "", value)
          field[name] = value
          nfield++
          last = name
        }
        END { flush() }' "$f"
      ;;
    *)
      awk '
        { sub(/#.*/, "") }
        $1 == "deb" || $1 == "deb-src" {
          type = $1; signed = ""; i = 2
          if ($2 ~ /^\[/) {
            options = ""
            for (; i <= NF; i++) { options = options " " $i; if ($i ~ /\]$/) { i++; break } }
            gsub(/[\[\]]/, "", options)
            n = split(options, o, /[ \t]+/)
            for (j = 1; j <= n; j++) if (o[j] ~ /^signed-by=/) signed = substr(o[j], 11)
          }
          uri = $i; s = $(i + 1); components = ""
          for (j = i + 2; j <= NF; j++) components = components (components == "" ? "" : " ") $j
          if (uri != "" && s != "") printf "%s\t%s\t%s\t%s\t%s\n", type, uri, s, components, signed
        }' "$f"
      ;;
    esac
  done
}

all=$(records)
printf '%s\n' "$all" | awk -F'\t' -v suite="$suite" '
  function norm(u) { sub(/\/+$/, "", u); return u }
  function hasmain(c,   n, p, i) { n = split(c, p, /[ \t]+/); for (i = 1; i <= n; i++) if (p[i] == "main") return 1; return 0 }
  $3 == suite && hasmain($4) {
    if ($1 == "deb-src") covered[norm($2)] = 1
    else if ($1 == "deb" && !(norm($2) in seen)) { seen[norm($2)] = 1; order[++n] = $2; signed[$2] = $5 }
  }
  END {
    first = 1
    for (i = 1; i <= n; i++) {
      uri = order[i]
      if (norm(uri) in covered) continue
      if (!first) print ""
      first = 0
      print "Types: deb-src"
      print "URIs: " uri
      print "Suites: " suite
      print "Components: main"
      if (signed[uri] != "") { s = signed[uri]; gsub(/\001/, "\n", s); print "Signed-By: " s }
    }
    if (n == 0) { print "deb-src-entry: no enabled binary entry of suite " suite " with main" > "/dev/stderr"; exit 1 }
  }'
