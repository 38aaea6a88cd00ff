#!/usr/bin/env bash
# Runs each libFuzzer target of the fuzz flavour for a bounded time from its seed corpus in tests/fuzz/corpus/.
# New inputs go to a scratch corpus under build/fuzz, never into the repository; a crash, leak or undefined
# behaviour stops the run with a failure and leaves the input in build/fuzz/artifacts/. libFuzzer's output
# is in build/logs/fuzz-<target>.log.
#   scripts/fuzz.sh [seconds per target, default 60] [targets...]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/scripts/stages.sh"
seconds=${1:-60}
shift || true
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(state_fuzzer preset_file_fuzzer)

"$root/scripts/build.sh" fuzz --target "${targets[@]}"

# Inputs as long as the caps allow: a saved state's text (8 MiB, plus its 9-byte frame) and a preset file (1 MiB).
max_len() {
  case "$1" in
    state_fuzzer) echo $(( (8 << 20) + 9 )) ;;
    preset_file_fuzzer) echo $(( 1 << 20 )) ;;
    *) echo 4096 ;;
  esac
}

artifacts="$root/build/fuzz/artifacts"
mkdir -p "$artifacts"

fuzz_target() {
  local target=$1 scratch="$root/build/fuzz/corpus/$1"
  mkdir -p "$scratch"
  "$root/build/fuzz/tests/fuzz/$target" \
      -max_total_time="$seconds" -timeout=10 -detect_leaks=1 -print_final_stats=1 -max_len="$(max_len "$target")" \
      -dict="$root/tests/fuzz/quellspan.dict" \
      -artifact_prefix="$artifacts/$target-" \
      "$scratch" "$root/tests/fuzz/corpus/$target"
}

for target in "${targets[@]}"; do
  run_stage --expect "$seconds" "fuzz: $target for $seconds s" "fuzz-$target" fuzz_target "$target"
done
