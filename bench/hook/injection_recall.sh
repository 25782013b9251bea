#!/usr/bin/env bash
# injection_scan beside a one-line `grep -iE` on the mixed set the guard tests build (public-style
# injections: overrides, SYSTEM OVERRIDE headers, hidden HTML, zero-width splits, role-play,
# Korean orders, tool-call orders; and benign README prose, commit messages, shell help, code
# comments and Korean technical prose). Prints recall and false alarms of both; goals: recall at
# least grep's, false alarms at most 1 in 500.
# Usage: bench/hook/injection_recall.sh   (YELTO_TEST_PROGRAM=path runs another test_guard)
set -euo pipefail
source "$(dirname "$0")/../support/common.sh"
if [ -z "${YELTO_TEST_PROGRAM:-}" ]; then build_tests test_guard; fi
program=${YELTO_TEST_PROGRAM:-$tests_build/tests/guard/test_guard}
out=$("$program" --gtest_filter='InjectionCorpus.*' 2>&1) || { printf '%s\n' "$out"; exit 1; }
printf '%s\n' "$out" | grep -E '^(injection recall|missed|false alarm):'
