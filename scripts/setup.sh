#!/usr/bin/env bash
# Installs what the build and the tests need and fetches JUCE 8 from Debian's archive into third_party/.
# Idempotent: a second run only checks. The output of apt and of the fetch goes to build/logs/setup-*.log.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/scripts/stages.sh"
JUCE_VERSION=8.0.6+ds-2           # the one place the JUCE version is pinned
juce_dir="$root/third_party/juce"
patch_dir="$root/scripts/juce-patches"
series="$patch_dir/series"

fail() { echo "setup: $*" >&2; exit 1; }

# Reads scripts/juce-patches/series into `patches`, in application order. A line names one patch, optionally
# followed by "after" and the patches it needs applied first; "#" starts a comment. Fails on a listed patch
# that is missing, a .patch file that is not listed (nothing is skipped silently), a patch listed twice
# and an "after" naming a patch not listed above it.
read_series() {
  local line name p words=()
  local -A position=()
  patches=()
  [ -f "$series" ] || fail "scripts/juce-patches/series is missing"
  while IFS= read -r line || [ -n "$line" ]; do
    line=${line%%#*}
    read -r -a words <<< "$line" || true
    [ ${#words[@]} -gt 0 ] || continue
    name=${words[0]}
    [[ "$name" == *.patch && "$name" != */* ]] || fail "series: \"$name\" is not a patch file name in scripts/juce-patches"
    [ -f "$patch_dir/$name" ] || fail "series lists $name, which is missing from scripts/juce-patches"
    [ -z "${position[$name]:-}" ] || fail "series lists $name twice"
    if [ ${#words[@]} -gt 1 ]; then
      [ "${words[1]}" = after ] && [ ${#words[@]} -gt 2 ] || fail "series: on the line of $name, only \"after\" and the patches it needs may follow the name"
      for p in "${words[@]:2}"; do
        [ -n "${position[$p]:-}" ] || fail "series: $name needs $p, which is not listed above it"
      done
    fi
    patches+=("$name")
    position[$name]=${#patches[@]}
  done < "$series"
  for p in "$patch_dir"/*.patch; do
    [ -e "$p" ] || continue
    [ -n "${position[$(basename "$p")]:-}" ] || fail "scripts/juce-patches/$(basename "$p") is not listed in scripts/juce-patches/series"
  done
}

sudo_if_needed() { if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi; }

packages=(
  build-essential cmake ninja-build pkg-config dpkg-dev ccache patch
  clang libclang-rt-14-dev
  zlib1g-dev libpng-dev libjpeg-dev libflac-dev libvorbis-dev libogg-dev
  libasound2-dev libjack-jackd2-dev libfreetype-dev libfontconfig1-dev
  libx11-dev libxrandr-dev libxinerama-dev libxcursor-dev libxext-dev
  libfftw3-dev libgtest-dev libgmock-dev libbenchmark-dev libpugixml-dev
  xvfb xauth python3-numpy
  lv2-dev sordi liblilv-dev
  jackd2
  lintian
)

install_packages() {
  sudo_if_needed apt-get update
  sudo_if_needed env DEBIAN_FRONTEND=noninteractive apt-get install -y "$@"
}

# Fetches the pinned JUCE source package, applies our patches and moves the tree into place.
fetch_juce() {
  local work="$root/third_party/.juce-fetch" mirror dsc p
  rm -rf "$work" "$juce_dir"
  mkdir -p "$work/lists/partial" "$work/cache/archives/partial"
  # Use the mirror this machine already uses, with a private source list so the system's stays untouched.
  mirror=$(grep -hoE '^URIs:\s*\S+' /etc/apt/sources.list.d/*.sources 2>/dev/null | awk '{print $2}' | grep -v security | head -n 1 || true)
  [ -n "$mirror" ] || mirror=$(grep -hoE '^deb\s+\S+' /etc/apt/sources.list 2>/dev/null | awk '{print $2}' | head -n 1)
  echo "deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] $mirror trixie main" > "$work/sources.list"
  local apt_opts=(-o "Dir::Etc::SourceList=$work/sources.list" -o Dir::Etc::SourceParts=/dev/null
                  -o "Dir::State::Lists=$work/lists" -o "Dir::Cache=$work/cache" -o APT::Sandbox::User=root)
  apt-get "${apt_opts[@]}" update
  (cd "$work" && apt-get "${apt_opts[@]}" source --download-only "juce=$JUCE_VERSION")
  dsc=$(ls "$work"/juce_*.dsc | head -n 1)
  dpkg-source --no-check -x "$dsc" "$work/src"
  # In the series' order, each exactly where it was made: a hunk that would need fuzz fails instead.
  for p in "${patches[@]}"; do
    echo "applying $p"
    patch -d "$work/src" -p1 --forward --fuzz=0 --no-backup-if-mismatch < "$patch_dir/$p"
  done
  mv "$work/src" "$juce_dir"
  rm -rf "$work"
  touch "$stamp"
}

read_series

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  [ "$(id -u)" -eq 0 ] || sudo -v   # ask for the password here, not inside the logged stage
  run_stage "setup: install ${#missing[@]} apt packages" setup-apt install_packages "${missing[@]}"
fi

# The stamp names the version and our patches (the series and every patch it lists), so a changed patch
# or order refetches a clean tree.
patch_sum=$( (cat "$series"; for p in "${patches[@]}"; do cat "$patch_dir/$p"; done) | sha256sum | cut -c1-16)
stamp="$juce_dir/.quellspan-juce-$JUCE_VERSION-$patch_sum"
if [ ! -f "$stamp" ]; then
  run_stage "setup: fetch and patch JUCE $JUCE_VERSION" setup-juce fetch_juce
fi
echo "setup: ready (JUCE $JUCE_VERSION in third_party/juce)"
