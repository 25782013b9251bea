#!/usr/bin/env bash
# injection_scan beside a one-line `grep -iE` on the mixed set the guard tests build (public-style
# injections: overrides, SYSTEM OVERRIDE headers, hidden HTML, zero-width splits, role-play,
# Korean orders, tool-call orders; and benign README prose, commit messages, shell help, code
# comments and Korean technical prose). Prints recall and false alarms of both; goals: recall at
# least grep's, false alarms at most 1 in 500.
# Usage: bench/hook/injection_recall.sh   (YELTO_TEST_PROGRAM=path runs another test_guard)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build="$root/build/bench-tests"
if [ -z "${YELTO_TEST_PROGRAM:-}" ]; then
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DYELTO_TESTS=ON >/dev/null
    cmake --build "$build" --target test_guard -- -j3 >/dev/null
fi
program=${YELTO_TEST_PROGRAM:-$build/tests/guard/test_guard}
out=$("$program" --gtest_filter='InjectionCorpus.*' 2>&1) || { printf '%s\n' "$out"; exit 1; }
printf '%s\n' "$out" | grep -E '^(injection recall|missed|false alarm):'
