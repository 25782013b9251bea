#!/usr/bin/env bash
# Token diet and completion, against named peers on the same input in the same run:
#   slim     slim_prompt over a 20 MB mix (log lines, pretty JSON, base64 blobs, repeated
#            paragraphs), as the engine alone and as a `yelto mcp` call with "path", beside
#            `mawk '!seen[$0]++' FILE > out`; best of five wall times and the ratio.
#   prompt   slim_prompt's saving on a realistic 120 KB agent prompt (bench/context/prompt.py), beside
#            the bytes `mawk '!seen[$0]++'` removes.
#   complete code_complete through a running `yelto mcp` against a stand-in completion server
#            that answers at once, with 10 related files of 40 KB, beside `curl` posting the same
#            body once per call; p50 and p90 per call and the ratio of the p50s.
# Usage: bench/context/run.sh [MB] [calls]   (YELTO_PROGRAM=path runs another build)
set -euo pipefail
source "$(dirname "$0")/../support/common.sh"
bench_build yelto slim_bench
command -v mawk >/dev/null || { echo "mawk is missing: apt-get install mawk" >&2; exit 1; }
exec /usr/bin/python3 "$root/bench/context/run.py" "${YELTO_PROGRAM:-$build/yelto}" "$build/bench/context/slim_bench" "$@"
