#!/usr/bin/env bash
# The shift planner on generated dated rosters of 200 staff over four weeks: three shifts a day
# (84 jobs) and two wards of three (168 jobs, which reaches the 12,000-iteration cap of a round;
# rounds go on while they improve). Prints the construction time, iterations per second of the
# first round and whether the default 2 s budget reproduces.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build="$root/build/bench"
if [ ! -x "$build/bench/shifts/shifts_bench" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DYELTO_BENCH=ON -DYELTO_TESTS=OFF >/dev/null
  cmake --build "$build" --target shifts_bench -- -j"${YELTO_BUILD_JOBS:-6}" >/dev/null
fi
bin="$build/bench/shifts/shifts_bench"
"$bin" 200 28 3
"$bin" 200 28 6
