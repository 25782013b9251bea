#!/usr/bin/env bash
# The shift planner on generated dated rosters of 200 staff over four weeks: three shifts a day
# (84 jobs) and two wards of three (168 jobs, which reaches the 12,000-iteration cap of a round;
# rounds go on while they improve). Prints the construction time, iterations per second of the
# first round and whether the default 2 s budget reproduces.
set -euo pipefail
source "$(dirname "$0")/../support/common.sh"
if [ ! -x "$build/bench/shifts/shifts_bench" ]; then
  bench_build shifts_bench
fi
bin="$build/bench/shifts/shifts_bench"
"$bin" 200 28 3
"$bin" 200 28 6
