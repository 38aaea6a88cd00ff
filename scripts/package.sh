#!/usr/bin/env bash
# Builds the release configuration and writes what a user installs into dist/:
#   velmora-quellspan_<version>_amd64.deb          the plug-ins, the programs, manual pages, desktop entry
#   velmora-quellspan-dbgsym_<version>_amd64.deb   the debug information split off the stripped binaries
#   velmora-quellspan-<version>-linux-x86_64.tar.gz  the same binaries to copy into ~/.vst3, ~/.lv2, ~/bin
# Two runs from the same commit give byte-identical files: every time stamp is the commit's, archives are
# sorted with fixed owners, and the build maps its folder out of the binaries. It reuses the release
# build (scripts/build.sh release) and builds only what is missing.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
source scripts/stages.sh

build_dir="$root/build/release"
out_dir="$root/dist"

package=velmora-quellspan
maintainer="Velmora <support@velmora.invalid>"
packaging="$root/packaging"
stage="$build_dir/package"

source scripts/source-date.sh
: "${SOURCE_DATE_EPOCH:?outside a git checkout, set SOURCE_DATE_EPOCH to the release time}"
export LC_ALL=C TZ=UTC
umask 022

elf_files() { find "$1" -type f -exec sh -c 'head -c 4 "$1" | grep -q "ELF"' _ {} \; -print | sort; }

# Splits each binary's debug information into the -dbgsym tree (by build ID, where gdb and eu-addr2line
# look it up) and strips the binary.
split_debug_info() {
  local tree=$1 debug_root=$2 file id
  while IFS= read -r file; do
    id=$(readelf -n "$file" | sed -n 's/^ *Build ID: *//p')
    [ -n "$id" ] || { echo "no build ID in $file" >&2; return 1; }
    mkdir -p "$debug_root/usr/lib/debug/.build-id/${id:0:2}"
    objcopy --only-keep-debug --compress-debug-sections "$file" "$debug_root/usr/lib/debug/.build-id/${id:0:2}/${id:2}.debug"
    strip --remove-section=.comment --remove-section=.note --strip-unneeded "$file"
    echo "$id" >> "$debug_root/build-ids"
  done < <(elf_files "$tree")
}

# The installed tree of the package, below $1 (/usr-style), from the build folder.
lay_out_deb_tree() {
  local r=$1
  mkdir -p "$r/usr/lib/vst3" "$r/usr/lib/lv2" "$r/usr/bin" "$r/usr/share/man/man1" \
           "$r/usr/share/applications" "$r/usr/share/icons/hicolor/scalable/apps" "$r/usr/share/doc/$package"
  cp -R "$qsp_vst3_bundle" "$r/usr/lib/vst3/"
  cp -R "$qsp_lv2_bundle" "$r/usr/lib/lv2/$qsp_lv2_bundle_name"
  install -m 755 "$qsp_standalone" "$r/usr/bin/velmora-quellspan"
  install -m 755 "$qsp_render" "$r/usr/bin/quellspan-render"
  if [ -d "$qsp_vst3_presets" ]; then
    mkdir -p "$r/usr/share/vst3/presets"
    cp -R "$qsp_vst3_presets"/. "$r/usr/share/vst3/presets/"
  fi
  local page
  for page in velmora-quellspan quellspan-render; do
    fill_in "$packaging/man/$page.1" | gzip -9n > "$r/usr/share/man/man1/$page.1.gz"
  done
  install -m 644 "$packaging/velmora-quellspan.desktop" "$r/usr/share/applications/"
  install -m 644 "$packaging/velmora-quellspan.svg" "$r/usr/share/icons/hicolor/scalable/apps/"
  debian_copyright > "$r/usr/share/doc/$package/copyright"
  debian_changelog | gzip -9n > "$r/usr/share/doc/$package/changelog.gz"
  if [ -f "$packaging/debian/lintian-overrides" ]; then
    mkdir -p "$r/usr/share/lintian/overrides"
    install -m 644 "$packaging/debian/lintian-overrides" "$r/usr/share/lintian/overrides/$package"
  fi
}

fill_in() {
  sed -e "s/@VERSION@/$qsp_version/g" -e "s/@YEAR@/$year/g" -e "s/@DATE@/$(date -u -d "@$SOURCE_DATE_EPOCH" +%Y-%m-%d)/g" "$1"
}

# Debian's machine-readable copyright: our stanzas, then the AGPL's full text (not in common-licenses).
debian_copyright() {
  fill_in "$packaging/debian/copyright.in"
  echo
  echo "License: AGPL-3+"
  sed -e 's/^$/./' -e 's/^/ /' "$root/LICENSE"
}

debian_changelog() {
  cat <<EOF
$package ($qsp_version) unstable; urgency=medium

  * Release $qsp_version: VST3 and LV2 plug-ins, the standalone app and the
    quellspan-render command-line renderer for Linux.

 -- $maintainer  $(date -u -R -d "@$SOURCE_DATE_EPOCH")
EOF
}

# Every file's time stamp is the commit's, every mode a plain one.
normalise_tree() {
  find "$1" -type d -exec chmod 755 {} +
  find "$1" -type f -exec chmod 644 {} +
  [ ! -d "$1/usr/bin" ] || chmod 755 "$1"/usr/bin/*
  [ ! -d "$1/bin" ] || chmod 755 "$1"/bin/*
  find "$1" -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +
}

# Dependencies as dpkg computes them from the binaries' needed libraries (the stage folder is laid out
# as a Debian source tree, with the package's files in debian/<package>).
shlib_depends() {
  local r=$1 args=() f
  printf 'Source: %s\n\nPackage: %s\nArchitecture: amd64\n' "$package" "$package" > "$stage/debian/control"
  while IFS= read -r f; do args+=(-e"${f#"$stage"/}"); done < <(elf_files "$r/usr")
  (cd "$stage" && dpkg-shlibdeps -O "${args[@]}") | sed -n 's/^shlibs:Depends=//p'
}

# The X libraries JUCE's window code opens at run time (dpkg-shlibdeps sees only what is linked), and the
# JACK library the app's JACK device opens when it is there.
runtime_depends="libx11-6, libxext6, libxcursor1, libxinerama1, libxrandr2, libxrender1"
recommends="libjack-jackd2-0 | libjack0"

write_control() {
  local r=$1 depends=$2 size
  size=$(du -s --apparent-size --block-size=1024 "$r/usr" | cut -f1)
  mkdir -p "$r/DEBIAN"
  cat > "$r/DEBIAN/control" <<EOF
Package: $package
Version: $qsp_version
Architecture: amd64
Maintainer: $maintainer
Installed-Size: $size
Depends: $depends, $runtime_depends
Recommends: $recommends
Section: sound
Priority: optional
Description: spectral ducker audio plug-in (VST3, LV2, standalone)
 Velmora Quellspan lowers a main signal only in the frequency bins where a
 sidechain is loud: a kick carves room for itself in a bass line without the
 whole bass pumping. Both signals are split into 513 bins; each bin of the
 main signal is turned down by one decibel for every decibel its smoothed
 sidechain level lies above the threshold, capped at the depth and limited
 to an active frequency range.
 .
 This package contains the VST3 and LV2 plug-ins, the standalone
 application with its live spectrum window, and quellspan-render, which
 runs audio files through the same processor offline.
EOF
  (cd "$r" && find usr -type f | sort | xargs -d '\n' md5sum) > "$r/DEBIAN/md5sums"
}

write_dbgsym_control() {
  local r=$1 size
  size=$(du -s --apparent-size --block-size=1024 "$r/usr" | cut -f1)
  mkdir -p "$r/DEBIAN"
  cat > "$r/DEBIAN/control" <<EOF
Package: $package-dbgsym
Source: $package
Version: $qsp_version
Auto-Built-Package: debug-symbols
Architecture: amd64
Maintainer: $maintainer
Installed-Size: $size
Depends: $package (= $qsp_version)
Section: debug
Priority: optional
Description: debug symbols for $package
Build-Ids: $(sort "$r/build-ids" | tr '\n' ' ' | sed 's/ $//')
EOF
  rm "$r/build-ids"
  # Its copyright and changelog are the package's, as for Debian's own -dbgsym packages.
  mkdir -p "$r/usr/share/doc"
  ln -s "$package" "$r/usr/share/doc/$package-dbgsym"
  (cd "$r" && find usr -type f | sort | xargs -d '\n' md5sum) > "$r/DEBIAN/md5sums"
}

build_deb() {
  normalise_tree "$1"
  chmod 755 "$1/DEBIAN"
  chmod 644 "$1"/DEBIAN/*
  touch -h -d "@$SOURCE_DATE_EPOCH" "$1/DEBIAN" "$1"/DEBIAN/*
  dpkg-deb --root-owner-group -Zxz --build "$1" "$2"
}

# The portable archive: the same stripped binaries, with a short install note.
lay_out_archive() {
  local deb=$1 a=$2
  mkdir -p "$a/vst3" "$a/lv2" "$a/bin" "$a/man"
  cp -R "$deb/usr/lib/vst3/." "$a/vst3/"
  cp -R "$deb/usr/lib/lv2/." "$a/lv2/"
  cp "$deb/usr/bin/velmora-quellspan" "$deb/usr/bin/quellspan-render" "$a/bin/"
  if [ -d "$deb/usr/share/vst3/presets" ]; then
    mkdir -p "$a/vst3-presets"
    cp -R "$deb/usr/share/vst3/presets/." "$a/vst3-presets/"
  fi
  local page
  for page in velmora-quellspan quellspan-render; do fill_in "$packaging/man/$page.1" > "$a/man/$page.1"; done
  cp "$root/LICENSE" "$a/LICENSE"
  cp "$deb/usr/share/doc/$package/copyright" "$a/COPYRIGHT"
  fill_in "$packaging/INSTALL.txt" > "$a/INSTALL.txt"
  normalise_tree "$a"
}

write_archive() {
  local parent=$1 name=$2 file=$3
  tar -C "$parent" --sort=name --owner=0 --group=0 --numeric-owner --mtime="@$SOURCE_DATE_EPOCH" \
      --format=gnu -cf - "$name" | gzip -n > "$file"
}

make_packages() {
  # shellcheck source=/dev/null
  source "$build_dir/artefacts.sh"
  year=$(date -u -d "@$SOURCE_DATE_EPOCH" +%Y)
  local deb_root="$stage/debian/$package" dbg_root="$stage/debian/$package-dbgsym"
  local archive_name="$package-$qsp_version-linux-x86_64"
  rm -rf "$stage"
  mkdir -p "$stage" "$out_dir"

  lay_out_deb_tree "$deb_root"
  split_debug_info "$deb_root/usr" "$dbg_root"
  write_control "$deb_root" "$(shlib_depends "$deb_root")"
  write_dbgsym_control "$dbg_root"

  lay_out_archive "$deb_root" "$stage/archive/$archive_name"

  rm -f "$out_dir/${package}"_*.deb "$out_dir/${package}"-dbgsym_*.deb "$out_dir/$package"-*-linux-x86_64.tar.gz
  build_deb "$deb_root" "$out_dir/${package}_${qsp_version}_amd64.deb"
  build_deb "$dbg_root" "$out_dir/${package}-dbgsym_${qsp_version}_amd64.deb"
  write_archive "$stage/archive" "$archive_name" "$out_dir/$archive_name.tar.gz"

  echo "Depends: $(sed -n 's/^Depends: //p' "$deb_root/DEBIAN/control")"
  ls -l "$out_dir"
}

./scripts/setup.sh
./scripts/build.sh release --target release_contents
run_stage "package: .deb, -dbgsym .deb and .tar.gz" package make_packages
sed -n 's/^Depends: /package: depends on /p' "$stage_log_dir/package.log"
for f in "$out_dir"/*; do printf 'package: %-50s %s\n' "$(basename "$f")" "$(du -h --apparent-size "$f" | cut -f1)"; done
