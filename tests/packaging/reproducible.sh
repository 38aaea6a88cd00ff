#!/usr/bin/env bash
# Two packagings of one commit in different folders give byte-identical files. The second is a copy of
# the source tree in a temporary folder of another name and depth, compiled from scratch: it gets an
# empty ccache of its own, since the shared cache (which ignores the folder) would hand back the first
# build's objects and hide any folder path compiled into them. It still runs through ccache so that the
# compiler sees the same relative paths as in the first build. Compares its dist/ with the one
# scripts/package.sh wrote here.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
cd "$root"
source scripts/source-date.sh

[ -n "$(ls dist/*.deb 2>/dev/null)" ] || { echo "no packages in dist/: run scripts/package.sh first"; exit 1; }

work=$(mktemp -d /tmp/quellspan-repro-XXXXXX)
trap 'rm -rf "$work"' EXIT
copy="$work/another/source-folder"
mkdir -p "$copy/third_party"

# The files the build reads: tracked and new ones as they are in the working tree, and the fetched JUCE
# (hard links: nothing writes into it).
git ls-files -z --cached --others --exclude-standard | tar --null -T - -cf - | tar -C "$copy" -xf -
cp -al third_party/juce "$copy/third_party/juce"

echo "second packaging in $copy (SOURCE_DATE_EPOCH=$SOURCE_DATE_EPOCH, empty ccache)"
start=$SECONDS
# JUCE's build tool (juceaide, built while configuring) ships in nothing: it may come from the shared cache.
(cd "$copy" && CCACHE_BASEDIR="$copy" CCACHE_NOHASHDIR=true \
   cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release > "$work/configure.log" 2>&1) \
  || { tail -n 40 "$work/configure.log"; exit 1; }
CCACHE_DIR="$work/ccache" QSP_VERBOSE=0 "$copy/scripts/package.sh"
echo "second packaging took $((SECONDS - start)) s"
CCACHE_DIR="$work/ccache" ccache --show-stats | grep -iE 'hits|misses' || true

status=0
for f in dist/*; do
  other="$copy/dist/$(basename "$f")"
  if cmp -s "$f" "$other"; then
    echo "identical: $(basename "$f") ($(stat -c %s "$f") bytes, sha256 $(sha256sum "$f" | cut -c1-16))"
    continue
  fi
  status=1
  echo "DIFFERENT: $(basename "$f")"
  # Name the members that differ, the start of finding out why.
  mkdir -p "$work/a" "$work/b"
  case "$f" in
    *.deb)    dpkg-deb -R "$f" "$work/a/$(basename "$f")"; dpkg-deb -R "$other" "$work/b/$(basename "$f")" ;;
    *.tar.gz) mkdir -p "$work/a/$(basename "$f")" "$work/b/$(basename "$f")"
              tar -C "$work/a/$(basename "$f")" -xzf "$f"; tar -C "$work/b/$(basename "$f")" -xzf "$other" ;;
  esac
  diff -rq "$work/a/$(basename "$f")" "$work/b/$(basename "$f")" || true
done
[ "$(ls "$copy/dist" | wc -l)" -eq "$(ls dist | wc -l)" ] || { echo "the two packagings wrote different files"; status=1; }
exit $status
