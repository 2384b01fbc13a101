#!/usr/bin/env bash
# Builds the fuzz targets with clang (libFuzzer, AddressSanitizer, UndefinedBehaviorSanitizer)
# in build-fuzz/ and runs each for the given number of seconds (60 by default); further
# arguments go to libFuzzer. Each target starts from its seeds in tests/fuzz/corpus/ and
# keeps what it finds in build-fuzz/corpus/ (started afresh with FUZZ_FRESH=1); an input
# that crashes or breaks a property is written to build-fuzz/findings/ and fails the run.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-60}
shift || true
build="$root/build-fuzz"
CC=clang CXX=clang++ cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKV_FUZZ=ON -DKV_BUILD_TESTS=OFF
cmake --build "$build" --target fuzz_document fuzz_ini fuzz_ref -j"$(nproc)"

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
failed=()
for target in document ini ref; do
  corpus="$build/corpus/$target"
  if [ "${FUZZ_FRESH:-0}" = 1 ]; then rm -rf "$corpus"; fi
  findings="$build/findings/$target"
  mkdir -p "$corpus" "$findings"
  echo "fuzz_$target: $seconds s"
  if ! (cd "$findings" && "$build/bin/fuzz_$target" -max_total_time="$seconds" -timeout=60 -rss_limit_mb=4096 \
          -artifact_prefix="$findings/" "$@" "$corpus" "$root/tests/fuzz/corpus/$target"); then
    failed+=("fuzz_$target")
  fi
done
if [ ${#failed[@]} -gt 0 ]; then
  echo "Fuzzing stopped in: ${failed[*]} (inputs in $build/findings/)" >&2
  exit 1
fi
