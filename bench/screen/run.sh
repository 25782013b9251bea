#!/usr/bin/env bash
# screen_state of the GTK form fixture (accessibility tree only) beside OCR of the same window,
# and list_windows with 50 windows open beside `xwininfo -root -tree`; median and p95 per call
# in milliseconds, on a private Xvfb desktop with openbox and the accessibility bus.
# Usage: bench/screen/run.sh [calls]   (default: 200)
set -euo pipefail
source "$(dirname "$0")/../support/common.sh"
"$root/scripts/setup"
bench_build screen_bench
"$build/bench/screen/screen_bench" "${1:-200}"
