#!/usr/bin/env bash
# ko_proofread on 10 MB of generated Korean Markdown beside `hunspell -l -d ko_KR` on the same
# file: best wall seconds of RUNS (process start included) and the ratio; the goal is at most 1x.
# Then the planted-mistake figure: 20 sentences with one common mistake each and 20 correct ones,
# how many of each ko_proofread corrects and how many hunspell lists a word of.
# Usage: [RUNS=3] [MB=10] bench/proofread/run.sh
set -euo pipefail
source "$(dirname "$0")/../support/common.sh"
if ! command -v hunspell >/dev/null || [ ! -f /usr/share/hunspell/ko_KR.dic ]; then
  sudo=""; [ "$(id -u)" -ne 0 ] && sudo="sudo"
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends hunspell hunspell-ko >/dev/null
fi
bench_build proofread_bench
bin="$build/bench/proofread/proofread_bench"
work=$(mktemp -d "${TMPDIR:-/tmp}/yelto-proofread-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
"$bin" generate "${MB:-10}" "$work/doc.md"

. "$root/bench/support/measure.sh"

echo "ko_proofread, $(du -h "$work/doc.md" | cut -f1) of Korean Markdown"
measure ko_proofread "$bin" check "$work/doc.md"
measure hunspell env LC_ALL=C.UTF-8 hunspell -l -d ko_KR "$work/doc.md"
awk -v a="$(cat "$work/last.ko_proofread")" -v b="$(cat "$work/last.hunspell")" \
  'BEGIN{printf "  ratio %.2fx (goal at most 1x)\n", a / (b > 0 ? b : 0.01)}'

echo "common mistakes, one sentence each"
"$bin" planted "$work"
if command -v hunspell >/dev/null && [ -f /usr/share/hunspell/ko_KR.dic ]; then
  flagged() { local n=0; while IFS= read -r line; do
      [ -n "$(printf '%s\n' "$line" | LC_ALL=C.UTF-8 hunspell -l -d ko_KR)" ] && n=$((n + 1)); done <"$1"; echo "$n"; }
  echo "  hunspell: planted mistakes found $(flagged "$work/planted.txt")/20, correct sentences flagged $(flagged "$work/correct.txt")/20"
else
  echo "  hunspell: not installed here, no peer figure"
fi
