#!/usr/bin/env bash
# Installs what is missing, builds the editor and opens the bundled sample section.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/deps.sh"
cmake -S "$root" -B "$root/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKV_BUILD_TESTS=OFF -DKV_BUILD_BENCH=OFF
cmake --build "$root/build" -j"$(nproc)"
exec "$root/build/bin/kveditor" "$root/samples/sample.sec" "$@"
