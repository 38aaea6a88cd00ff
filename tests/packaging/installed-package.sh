#!/usr/bin/env bash
# The installed product, not only the build tree: unpacks dist/'s Debian package (as dpkg would install
# it, into a temporary root) and the portable archive, then checks what a user gets from each:
#   - the package's contents and lintian (no errors, no warnings);
#   - exported symbols: only the formats' entry points;
#   - stripped binaries whose addresses still turn into source lines with the -dbgsym package;
#   - every needed library found, and none of them FFTW or pugixml;
#   - the installed VST3 and LV2 loaded in JUCE's hosts render sample for sample as the build tree's,
#     and the installed renderer writes the same file as the build tree's.
# Run by scripts/test.sh after scripts/package.sh.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
cd "$root"
source build/release/artefacts.sh

package=velmora-quellspan
deb="dist/${package}_${qsp_version}_amd64.deb"
dbgsym="dist/${package}-dbgsym_${qsp_version}_amd64.deb"
archive_name="$package-$qsp_version-linux-x86_64"
archive="dist/$archive_name.tar.gz"
for f in "$deb" "$dbgsym" "$archive"; do
  [ -f "$f" ] || { echo "missing $f: run scripts/package.sh first"; exit 1; }
done

work=$(mktemp -d /tmp/quellspan-installed-XXXXXX)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAILED: $*"; failures=$((failures + 1)); }
step() { echo; echo "== $*"; }

elf_files() { find "$1" -type f -exec sh -c 'head -c 4 "$1" | grep -q "ELF"' _ {} \; -print | sort; }

check_contents() {
  local r=$1 path
  for path in "usr/lib/vst3/Velmora Quellspan.vst3/Contents/x86_64-linux/Velmora Quellspan.so" \
              "usr/lib/lv2/$qsp_lv2_bundle_name/manifest.ttl" "usr/lib/lv2/$qsp_lv2_bundle_name/dsp.ttl" \
              usr/bin/velmora-quellspan usr/bin/quellspan-render \
              usr/share/man/man1/velmora-quellspan.1.gz usr/share/man/man1/quellspan-render.1.gz \
              usr/share/applications/velmora-quellspan.desktop \
              usr/share/icons/hicolor/scalable/apps/velmora-quellspan.svg \
              "usr/share/doc/$package/copyright" "usr/share/doc/$package/changelog.gz"; do
    [ -e "$r/$path" ] || fail "the package lacks /$path"
  done
  if [ -d "$qsp_vst3_presets" ]; then
    [ -d "$r/usr/share/vst3/presets" ] || fail "the build has VST3 presets, the package does not install them"
    diff -r "$qsp_vst3_presets" "$r/usr/share/vst3/presets" > /dev/null || fail "the installed VST3 presets are not the build's"
    # One folder per menu category, as the LV2 banks: hosts list presets by sub-folder.
    local category
    for category in "Kick to Bass" "Vocal to Bed" "Drums to Synth" "Bus - Glue" "Creative"; do
      ls "$r/usr/share/vst3/presets/Velmora/Velmora Quellspan/$category/"*.vstpreset > /dev/null 2>&1 \
        || fail "no VST3 presets in the category folder \"$category\""
    done
  fi
  # Docks tie the app's window (WM_CLASS "velmora-quellspan", "Velmora-quellspan") to its menu entry.
  grep -qx 'StartupWMClass=Velmora-quellspan' "$r/usr/share/applications/velmora-quellspan.desktop" \
    || fail "the desktop entry names no StartupWMClass for the app's window"
  # The LV2's maker as lv2info shows it: an e-mail and a homepage, never the empty "<>" (the file's own path).
  local ttl="$r/usr/lib/lv2/$qsp_lv2_bundle_name/dsp.ttl"
  grep -q 'foaf:mbox <mailto:support@velmora.invalid>' "$ttl" || fail "dsp.ttl: no maker's e-mail"
  grep -qE 'foaf:homepage <https?://[^>]+>' "$ttl" || fail "dsp.ttl: no maker's homepage"
  if grep -q '<>' "$ttl"; then fail "dsp.ttl: an empty URI <>"; fi
  # The AGPL's full text, and every bundled component with its licence.
  grep -q "^License: AGPL-3+$" "$r/usr/share/doc/$package/copyright" || fail "copyright: no AGPL-3+ text"
  grep -q "13. Remote Network Interaction" "$r/usr/share/doc/$package/copyright" || fail "copyright: AGPL text cut"
  local part
  for part in third_party/juce/ VST3_SDK LV2_SDK libpugixml.a libfftw3f.a libjpeg.a libFLAC.a libvorbis.a; do
    grep -q "^Files: .*$part" "$r/usr/share/doc/$package/copyright" || fail "copyright: nothing on $part"
  done
}

# The app's manual page renders without warnings and says what a JACK user needs: the ports, how to feed
# the sidechain and where the settings are kept.
check_man_page() {
  local page=$1 text phrase
  text=$(MANWIDTH=100 man --warnings=w -l "$page" 2>"$work/man-warnings") || fail "man cannot render $page"
  [ ! -s "$work/man-warnings" ] || fail "$page renders with warnings: $(cat "$work/man-warnings")"
  for phrase in "in_1, in_2" "in_3, in_4" "out_1, out_2" "Sidechain L" \
                'jack_connect "drums:out_1" "Velmora Quellspan:in_3"' "Velmora Quellspan.settings"; do
    grep -qF -- "$phrase" <<< "$text" || fail "$page does not say \"$phrase\""
  done
}

check_exports() {
  local r=$1 vst3=$2 lv2=$3
  python3 tests/packaging/check_exports.py vst3 "$r/$vst3" || fail "VST3 exports"
  python3 tests/packaging/check_exports.py lv2 "$r/$lv2" || fail "LV2 exports"
}

# Stripped, yet the -dbgsym package turns an address into a source line: the LV2 entry point's address
# in the stripped binary names the JUCE wrapper's source file.
check_debug_info() {
  local r=$1 debug_root=$2 f id debug
  while IFS= read -r f; do
    if readelf -S -W "$f" | grep -qE ' \.(symtab|debug_[a-z]+) '; then fail "not stripped: $f"; fi
    id=$(readelf -n "$f" | sed -n 's/^ *Build ID: *//p')
    debug="$debug_root/usr/lib/debug/.build-id/${id:0:2}/${id:2}.debug"
    [ -n "$id" ] && [ -f "$debug" ] || fail "no debug information for $f (build ID '$id')"
  done < <(elf_files "$r")

  f=$(find "$r/usr/lib/lv2/$qsp_lv2_bundle_name" -name '*.so' | head -n 1)
  id=$(readelf -n "$f" | sed -n 's/^ *Build ID: *//p')
  local address line
  address=$(readelf --dyn-syms -W "$f" | awk '$8 == "lv2_descriptor" { print "0x" $2 }')
  line=$(addr2line -e "$debug_root/usr/lib/debug/.build-id/${id:0:2}/${id:2}.debug" "$address")
  echo "lv2_descriptor at $address: $line"
  case "$line" in
    *juce_audio_plugin_client_LV2.cpp:[0-9]*) ;;
    *) fail "the debug information does not turn $address into a line of the LV2 wrapper: $line" ;;
  esac
  case "$line" in
    /*) fail "the debug information names the build folder: $line" ;;
  esac
}

# What a plain Debian 12 desktop has: the C and C++ runtimes, zlib, X11, freetype (with libpng),
# fontconfig, ALSA and JACK. FFTW, pugixml, libjpeg and the codecs are linked in.
allowed_libraries='^(libc|libm|libdl|libpthread|librt|libstdc\+\+|libgcc_s|ld-linux-x86-64|libz|libpng16|libfreetype|libfontconfig|libasound|libjack|libX[a-z]*)\.so'

check_libraries() {
  local r=$1 f needed lib
  while IFS= read -r f; do
    needed=$(readelf -d "$f" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' | tr '\n' ' ')
    echo "$(basename "$f"): $needed"
    if echo "$needed" | grep -qiE 'fftw|pugixml'; then fail "$f needs FFTW or pugixml: $needed"; fi
    for lib in $needed; do
      echo "$lib" | grep -qE "$allowed_libraries" || fail "$f needs $lib, which a plain system lacks"
    done
    if readelf -d "$f" | grep -qE '\((RPATH|RUNPATH)\)'; then fail "$f carries a run path"; fi
    if ldd "$f" | grep -q 'not found'; then fail "$f: $(ldd "$f" | grep 'not found' | tr -s ' \t' ' ')"; fi
  done < <(elf_files "$r")
}

host_tests=$(find build/release/tests/host -type f -name plugin_host_tests -perm -u+x | head -n 1)
[ -n "$host_tests" ] || { echo "plugin_host_tests is not built: scripts/build.sh release"; exit 1; }

check_hosted() {
  local vst3=$1 lv2=$2
  QSP_INSTALLED_VST3="$vst3" QSP_INSTALLED_LV2="$lv2" \
    timeout 600 xvfb-run -a -s "-screen 0 1280x1024x24 -nolisten tcp" \
    "$host_tests" --gtest_filter='*InstalledBundle*' || fail "hosted bundles in $vst3, $lv2"
}

check_renderer() {
  local render=$1 name=$2
  [ "$("$render" --version)" = "$("$qsp_render" --version)" ] || fail "$render --version"
  "$render" --quiet --main "$work/material/bass.wav" --sidechain "$work/material/kick.wav" \
    --preset "Kick to Bass - Tight" --out "$work/$name.wav"
  cmp "$work/reference.wav" "$work/$name.wav" || fail "$render renders differently from the build tree's"
}

step "lintian"
lintian --fail-on error,warning --tag-display-limit 0 "$deb" "$dbgsym" || fail "lintian"

step "the Debian package, unpacked into a temporary root"
dpkg-deb -x "$deb" "$work/deb"
dpkg-deb -x "$dbgsym" "$work/dbgsym"
dpkg-deb -f "$deb" Depends
# The app's window needs the X library it opens at run time; its JACK device the JACK library.
dpkg-deb -f "$deb" Depends | grep -q "libx11-6" || fail "Depends does not name libx11-6, which the app's window opens"
dpkg-deb -f "$deb" Recommends | grep -q "libjack-jackd2-0 | libjack0" || fail "Recommends does not name the JACK library"
check_contents "$work/deb"
check_man_page "$work/deb/usr/share/man/man1/velmora-quellspan.1.gz"
check_exports "$work/deb" "usr/lib/vst3/Velmora Quellspan.vst3" "usr/lib/lv2/$qsp_lv2_bundle_name"
check_debug_info "$work/deb" "$work/dbgsym"
check_libraries "$work/deb"

step "renderer and bundles installed by the package"
build/release/bin/quellspan-demo-material "$work/material" > /dev/null
"$qsp_render" --quiet --main "$work/material/bass.wav" --sidechain "$work/material/kick.wav" \
  --preset "Kick to Bass - Tight" --out "$work/reference.wav"
check_renderer "$work/deb/usr/bin/quellspan-render" deb
check_hosted "$work/deb/usr/lib/vst3/Velmora Quellspan.vst3" "$work/deb/usr/lib/lv2/$qsp_lv2_bundle_name"

step "the archive, unpacked into a temporary folder"
mkdir -p "$work/archive"
tar -C "$work/archive" -xzf "$archive"
a="$work/archive/$archive_name"
for path in LICENSE COPYRIGHT INSTALL.txt man/velmora-quellspan.1 man/quellspan-render.1 \
            bin/velmora-quellspan bin/quellspan-render "lv2/$qsp_lv2_bundle_name/manifest.ttl"; do
  [ -e "$a/$path" ] || fail "the archive lacks $path"
done
check_exports "$a" "vst3/Velmora Quellspan.vst3" "lv2/$qsp_lv2_bundle_name"
check_libraries "$a"
check_renderer "$a/bin/quellspan-render" archive
check_hosted "$a/vst3/Velmora Quellspan.vst3" "$a/lv2/$qsp_lv2_bundle_name"

echo
if [ "$failures" -gt 0 ]; then
  echo "installed-package checks: $failures failed"
  exit 1
fi
echo "installed-package checks: all passed"
