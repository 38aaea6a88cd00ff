#!/usr/bin/env bash
# The whole test suite from a fresh clone: installs what is missing, builds, runs every test. One line per
# stage; each stage's full output is in build/logs/.
#   scripts/test.sh           everything: CTest, the packages, reproducibility, ThreadSanitizer, fuzzing
#   scripts/test.sh --quick   the edit-and-test loop: build and CTest only
set -euo pipefail
quick=false
case "${1:-}" in
  "") ;;
  --quick) quick=true ;;
  *) echo "test.sh: unknown option '$1' (only --quick)" >&2; exit 2 ;;
esac
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
source scripts/stages.sh
start=$SECONDS

unit_and_host_tests() {
  cd build/release
  ctest --output-on-failure --timeout 900
}

# Data races between the audio thread and the editor's readers.
concurrency_tests_under_tsan() {
  TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" ./build/tsan/tests/concurrency_tests
}

./scripts/setup.sh
./scripts/build.sh release
run_stage "test: unit, tool and host tests (CTest)" test-ctest unit_and_host_tests
if $quick; then
  echo "test.sh: CTest passed in $(stage_clock $((SECONDS - start))) (--quick: no packaging, ThreadSanitizer or fuzzing)"
  exit 0
fi

# What a user installs: the .deb and the archive, unpacked and tested as installed; then the same commit
# packaged again in another folder, compiled from scratch, must give the same bytes.
./scripts/package.sh
run_stage "test: installed package and archive" test-installed tests/packaging/installed-package.sh
run_stage "test: reproducible packages (second build from scratch)" test-reproducible tests/packaging/reproducible.sh

./scripts/build.sh tsan --target concurrency_tests
run_stage "test: concurrency under ThreadSanitizer" test-tsan concurrency_tests_under_tsan

# Damaged or foreign saved states and preset files: about a minute of fuzzing each (ASan, UBSan, leaks).
./scripts/fuzz.sh 60

echo "test.sh: all tests passed in $(stage_clock $((SECONDS - start))); logs in $stage_log_dir"
