#!/usr/bin/env bash
# Retrieval engines against named peers on the same input in the same run:
#   reindex  an unchanged re-index of a 50,000-file tree (stat only, nothing written) beside
#            `find ROOT -printf '%T@ %s %p\n'` over it; best of five and the ratio (goal 2x).
#   score    100,000 passages × 1024 dimensions scored in place from one file beside numpy's
#            `vectors @ query` over the same file mapped; best of five and the ratio (goal 2x).
#   chunk    the long digest's chunker over 2,000,000 characters of ASCII, Hangul and a mix; ms.
# Generated trees and files go to a scratch folder that is removed at the end.
# Usage: bench/retrieval/run.sh [files] [passages] [dimensions]
set -euo pipefail
source "$(dirname "$0")/../support/common.sh"
bench_build retrieval_bench
/usr/bin/python3 -c 'import numpy' 2>/dev/null || { echo "numpy is missing: apt-get install python3-numpy" >&2; exit 1; }
exec /usr/bin/python3 "$root/bench/retrieval/run.py" "$build/bench/retrieval/retrieval_bench" "$@"
