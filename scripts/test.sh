#!/usr/bin/env bash
# Installs what is missing, builds with AddressSanitizer and UndefinedBehaviorSanitizer,
# and runs every test; the reference-list loader threads run once more under
# ThreadSanitizer, in a build of their own. Then each fuzz target runs for a bounded
# time (FUZZ_SECONDS, 60 by default; 0 leaves them out) from a fixed seed, in a clang
# build of its own; a crash or a broken property fails the run.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
jobs=$(nproc)
bash "$root/scripts/deps.sh"

build="$root/build-test"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Debug -DKV_SANITIZE=ON
cmake --build "$build" -j"$jobs"

tsan="$root/build-tsan"
cmake -S "$root" -B "$tsan" -DCMAKE_BUILD_TYPE=Debug -DKV_TSAN=ON -DKV_BUILD_APP=OFF -DKV_BUILD_BENCH=OFF
cmake --build "$tsan" --target unit_references -j"$jobs"
TSAN_OPTIONS=halt_on_error=1 timeout 300 "$tsan/bin/unit_references" --gtest_filter='RefListSet*'

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
cd "$build"
ctest --output-on-failure -j"$jobs" --timeout 600

fuzz_seconds=${FUZZ_SECONDS:-60}
if [ "$fuzz_seconds" -gt 0 ]; then
  FUZZ_FRESH=1 bash "$root/scripts/fuzz.sh" "$fuzz_seconds" -seed=1
fi
