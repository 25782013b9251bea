#!/usr/bin/env bash
# eye_look and eye_find round trips, median and p95 per call in milliseconds, over a scripted
# 200-element window beside writing the same look as JSON.
# Usage: bench/eye/run.sh [calls]   (default: 500)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$root/build/bench
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DYELTO_BENCH=ON -DYELTO_TESTS=OFF >/dev/null
cmake --build "$build" --target eye_bench >/dev/null
"$build/bench/eye/eye_bench" fake "${1:-500}"
