#!/usr/bin/env bash
# The whole test suite from a fresh clone: installs what is missing, builds, runs every test.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
start=$(date +%s)

./scripts/setup.sh
./scripts/build.sh release
(cd build/release && ctest --output-on-failure --timeout 900)

# Data races between the audio thread and the editor's readers.
./scripts/build.sh tsan --target concurrency_tests
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" ./build/tsan/tests/concurrency_tests

# Damaged or foreign saved states and preset files: about a minute of fuzzing each (ASan, UBSan, leaks).
./scripts/fuzz.sh 60

echo "test.sh: all tests passed in $(( $(date +%s) - start )) s"
