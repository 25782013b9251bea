#!/usr/bin/env bash
# screen_state of the GTK form fixture (accessibility tree only) beside OCR of the same window,
# and list_windows with 50 windows open beside `xwininfo -root -tree`; median and p95 per call
# in milliseconds, on a private Xvfb desktop with openbox and the accessibility bus.
# Usage: bench/screen/run.sh [calls]   (default: 200)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$root/build/bench
"$root/scripts/setup"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DYELTO_BENCH=ON -DYELTO_TESTS=OFF >/dev/null
cmake --build "$build" --target screen_bench >/dev/null
"$build/bench/screen/screen_bench" "${1:-200}"
