#!/usr/bin/env bash
# eye_look and eye_find round trips, median and p95 per call in milliseconds: over a scripted
# 200-element window beside writing the same look as JSON, then over this machine's eye source
# on a GTK fixture window of a private desktop (Xvfb, AT-SPI) beside one capture of the window.
# Usage: bench/eye/run.sh [scripted calls] [desktop calls]   (defaults: 500 and 100)
set -euo pipefail
source "$(dirname "$0")/../support/common.sh"
bench_build eye_bench
"$build/bench/eye/eye_bench" fake "${1:-500}"
"$build/bench/eye/eye_bench" linux "${2:-100}" 2> >(grep -v '^dbus-daemon' >&2)
