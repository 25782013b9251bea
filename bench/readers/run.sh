#!/usr/bin/env bash
# Export-check masking of 1 MB of mixed Korean text with 500 values beside `sed -f` holding the
# same 500 s/…/…/g lines (longest value first), best of five each; the two outputs must agree.
# Then the masking and restore benchmarks.
set -euo pipefail
source "$(dirname "$0")/../support/common.sh"
bench_build readers_bench
bench=$build/bench/readers/readers_bench
scratch_dir scratch

/usr/bin/python3 - "$scratch" <<'PY'
import random, sys
out = sys.argv[1]
random.seed(7)
syll = [chr(0xAC00 + i) for i in range(0, 11172, 37)]
values = []
while len(values) < 500:
    v = "".join(random.choice(syll) for _ in range(random.randint(3, 5)))
    if all(v not in w and w not in v for w in values):
        values.append(v)
words = ["회의", "단가", "계약", "검토", "budget", "review", "release", "일정", "보고서", "합의"]
parts, size = [], 0
while size < 1 << 20:
    piece = " ".join(random.choice(words) for _ in range(6)) + " " + random.choice(values) + "에게 연락.\n"
    parts.append(piece)
    size += len(piece.encode())
open(f"{out}/text.txt", "w").write("".join(parts))
order = sorted(range(500), key=lambda i: -len(values[i]))
open(f"{out}/values.tsv", "w").write("".join(f"{values[i]}\t[기밀{i + 1}]\n" for i in order))
open(f"{out}/rules.sed", "w").write("".join(f"s/{values[i]}/[기밀{i + 1}]/g\n" for i in order))
PY

peer=$(/usr/bin/python3 - "$scratch" <<'PY'
import subprocess, sys, time
d = sys.argv[1]
best = 1e9
for _ in range(5):
    t0 = time.perf_counter()
    with open(f"{d}/text.txt", "rb") as src, open(f"{d}/sed.out", "wb") as dst:
        subprocess.run(["sed", "-f", f"{d}/rules.sed"], stdin=src, stdout=dst, check=True)
    best = min(best, time.perf_counter() - t0)
print("%.4f" % best)
PY
)
ours=$("$bench" --mask "$scratch/text.txt" "$scratch/values.tsv" "$scratch/ours.out")
cmp -s "$scratch/ours.out" "$scratch/sed.out" || { echo "outputs differ from sed" >&2; exit 1; }
awk -v o="$ours" -v p="$peer" 'BEGIN { printf "mask 1 MB, 500 values: yelto %.3f s, sed -f %.3f s (%.2fx of sed)\n", o, p, o / p }'
"$bench"
