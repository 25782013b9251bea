#!/usr/bin/env bash
# The moment index and the evidence hunt against named peers on the same input in the same run:
#   add   one moment added to indexes of 1,000 and 10,000 moments with 1024-number vectors beside
#         `jq -c '.moments += [$m]'` rewriting the same file; best of five and the ratio (goal 1x).
#   hunt  Hunt.passages plus lexical over a 5,000-file tree beside `rg -c` of the question's
#         words over the same files; best of five and the ratio (goal 5x).
# Generated files go to a scratch folder that is removed at the end.
set -euo pipefail
source "$(dirname "$0")/../support/common.sh"
bench_build answer_bench
command -v rg >/dev/null || { echo "rg is missing: apt-get install ripgrep" >&2; exit 1; }
exec /usr/bin/python3 "$root/bench/retrieval/answer.py" "$build/bench/retrieval/answer_bench"
