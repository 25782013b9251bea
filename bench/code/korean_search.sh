#!/usr/bin/env bash
# The paired English/Korean questions the tests hold: code_where over a small tree of Python, Go,
# C++, TypeScript and Rust files, and select_tools over tools described in Korean. Prints how
# often each language puts the right file or tool in the top three; goal: Korean within 2 of
# English.
# Usage: bench/code/korean_search.sh   (YELTO_TEST_DIR=build/test runs another build's tests)
set -euo pipefail
source "$(dirname "$0")/../support/common.sh"
if [ -z "${YELTO_TEST_DIR:-}" ]; then build_tests test_code test_context; fi
tests=${YELTO_TEST_DIR:-$tests_build}/tests
for run in "code/test_code KoreanSearchPairs.*" "context/test_context ToolChoicePairs.*"; do
    set -- $run
    out=$("$tests/$1" --gtest_filter="$2" 2>&1) || { printf '%s\n' "$out"; exit 1; }
    printf '%s\n' "$out" | grep -E '^(code_where|select_tools) top 3|miss:'
done
