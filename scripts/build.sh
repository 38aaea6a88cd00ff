#!/usr/bin/env bash
# Configures and builds one flavour of the project into build/<flavour>; the compiler output goes to
# build/logs/build-<flavour>.log.
#   scripts/build.sh release   the plug-ins, tools, tests and benchmarks (Release)
#   scripts/build.sh tsan      the core library and the concurrency test under ThreadSanitizer
#   scripts/build.sh fuzz      the libFuzzer targets (clang, ASan + UBSan)
#   scripts/build.sh release --target NAME...   only the named targets
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/scripts/stages.sh"
source "$root/scripts/source-date.sh"
flavour=${1:-release}
shift || true
jobs=$(nproc)
export CCACHE_NOHASHDIR=true CCACHE_BASEDIR="$root"

case "$flavour" in
  release) args=(-DCMAKE_BUILD_TYPE=Release) ;;
  # Warnings fail the release build; the sanitizer builds only report theirs in the log.
  tsan)    args=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DQSP_SANITIZE_THREAD=ON -DQSP_WARNINGS_AS_ERRORS=OFF) ;;
  fuzz)    args=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DQSP_FUZZ=ON -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++) ;;
  *) echo "build.sh: unknown flavour '$flavour' (release, tsan or fuzz)" >&2; exit 2 ;;
esac

dir="$root/build/$flavour"
targets=()
for a in "$@"; do [ "$a" = "--target" ] || targets+=("$a"); done
what="build $flavour${targets[*]:+ (${targets[*]})}"

if [ ! -f "$dir/build.ninja" ]; then
  run_stage "configure $flavour" "configure-$flavour" cmake -S "$root" -B "$dir" -G Ninja "${args[@]}"
fi
# The build's recorded time follows the commit (see CMakeLists.txt): rewritten only when it changed.
echo "${SOURCE_DATE_EPOCH:-}" | cmp -s - "$dir/source-date-epoch" || echo "${SOURCE_DATE_EPOCH:-}" > "$dir/source-date-epoch"
run_stage "$what" "build-$flavour" cmake --build "$dir" --parallel "$jobs" "$@"
