#!/usr/bin/env bash
# 1. crop of a 10,000 × 8,000 PNG into its 30 big_eye tiles beside ImageMagick's convert writing
#    the same 30 tiles (one decode, -crop per clone): wall time and peak memory, best of three.
# 2. timemachine_search over 7 day files of 2,880 moments with 1,024-number vectors (the model
#    answering at once) beside `jq -c '.moments|length'` over the same files, best of three.
set -euo pipefail
source "$(dirname "$0")/../support/common.sh"
bench_build history_bench
bench=$build/bench/history/history_bench
convert=/usr/bin/convert  # Debian's ImageMagick, not a stand-in earlier on PATH
if [ ! -x "$convert" ]; then
  sudo=""; [ "$(id -u)" -ne 0 ] && sudo="sudo"
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends imagemagick >/dev/null
fi
scratch_dir scratch

# best of three: "seconds peak_kB" of a command, measured by GNU time
best() {
  local out="" t m bt=999999 bm=0
  for _ in 1 2 3; do
    /usr/bin/time -f "%e %M" -o "$scratch/time" "$@" >/dev/null 2>&1
    read -r t m < "$scratch/time"
    if awk -v a="$t" -v b="$bt" 'BEGIN { exit !(a < b) }'; then bt=$t; bm=$m; fi
  done
  echo "$bt $bm"
}

"$bench" png 10000 8000 "$scratch/big.png" >/dev/null
args=()
i=0
for y in 0 1488 2976 4464 5952; do
  for x in 0 1590 3180 4770 6360 7950; do
    args+=( "(" -clone 0 -crop "2048x2048+$x+$y" +repage -write "$scratch/im/t$i.png" +delete ")" )
    i=$((i + 1))
  done
done
mkdir -p "$scratch/im"
read -r ot om < <(best "$bench" crop "$scratch/big.png")
read -r pt pm < <(best "$convert" "$scratch/big.png" "${args[@]}" null:)
[ "$(ls "$scratch/im" | wc -l)" = 30 ] || { echo "convert wrote no 30 tiles" >&2; exit 1; }
awk -v ot="$ot" -v om="$om" -v pt="$pt" -v pm="$pm" 'BEGIN {
  printf "crop 10000x8000 into 30 tiles: yelto %.2f s %.0f MB, convert %.2f s %.0f MB (%.2fx time, %.2fx memory)\n",
         ot, om / 1024, pt, pm / 1024, ot / pt, om / pm }'

mkdir -p "$scratch/data"
"$bench" days "$scratch/data" 7 2880 1024 >/dev/null
read -r st sm < <(best "$bench" search "$scratch/data" "노란 배너 견적서 금액")
read -r jt jm < <(best jq -c '.moments|length' "$scratch"/data/timemachine/*.json)
awk -v st="$st" -v sm="$sm" -v jt="$jt" -v jm="$jm" 'BEGIN {
  printf "timemachine_search over 7 days x 2880 moments x 1024 numbers: yelto %.2f s %.0f MB, jq %.2f s %.0f MB (%.2fx of jq)\n",
         st, sm / 1024, jt, jm / 1024, st / jt }'
