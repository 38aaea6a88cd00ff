#!/usr/bin/env bash
# Configures and builds one flavour of the project into build/<flavour>.
#   scripts/build.sh release   the plug-ins, tools, tests and benchmarks (Release)
#   scripts/build.sh tsan      the core library and the concurrency test under ThreadSanitizer
#   scripts/build.sh fuzz      the libFuzzer targets (clang, ASan + UBSan)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
flavour=${1:-release}
shift || true
jobs=$(nproc)
export CCACHE_NOHASHDIR=true CCACHE_BASEDIR="$root"

case "$flavour" in
  release) args=(-DCMAKE_BUILD_TYPE=Release) ;;
  tsan)    args=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DQSP_SANITIZE_THREAD=ON) ;;
  fuzz)    args=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DQSP_FUZZ=ON -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++) ;;
  *) echo "build.sh: unknown flavour '$flavour' (release, tsan or fuzz)" >&2; exit 2 ;;
esac

dir="$root/build/$flavour"
if [ ! -f "$dir/build.ninja" ]; then
  cmake -S "$root" -B "$dir" -G Ninja "${args[@]}" >/dev/null
fi
cmake --build "$dir" --parallel "$jobs" "$@"
