#!/usr/bin/env bash
# Rows of monospaced pages: receipts in Noto Sans Mono CJK KR and `ls -la` listings in DejaVu
# Sans Mono at 14 to 20 px, light and dark, whose columns are aligned with runs of blanks. Each
# page is read by `yelto ocr` and by `tesseract IMG - -l kor+eng --psm 6`, which keeps each row.
# Prints per page the share of rows read as exactly one line (white space folded) and the
# character error rate, then the totals; fails when yelto keeps fewer rows than tesseract.
# Usage: bench/ocr/rows.sh [--binary YELTO] [--keep DIR]
#   --binary: the yelto binary to measure (default: a Release build in build/bench).
#   --keep: write the pages, references and readings to DIR instead of a temporary folder.
set -euo pipefail
source "$(dirname "$0")/../support/common.sh"
bin=""
keep=""
while [ $# -gt 0 ]; do
    case "$1" in
        --binary) bin=$2; shift 2 ;;
        --keep) keep=$2; shift 2 ;;
        *) echo "usage: bench/ocr/rows.sh [--binary YELTO] [--keep DIR]" >&2; exit 1 ;;
    esac
done
if [ -z "$bin" ]; then
    bench_build yelto
    bin="$build/yelto"
fi
kept_or_scratch "$keep"

/usr/bin/python3 - "$work" "$root/tests/support/render_text.py" <<'PY'
import json, subprocess, sys
work, render = sys.argv[1], sys.argv[2]
receipt = ["이마트 역삼점", "사업자번호 123-45-67891", "2024-03-05 14:22", "상품명          수량      금액",
           "신라면 멀티       2     9,800", "새우깡           3     4,200", "바나나            1     3,500",
           "두부 국산         2     5,600", "합계                   23,100", "(부가세 포함 2,100)", "승인 77712345"]
listing = ["total 48", "drwxr-xr-x  2 root root  4096 Dec 28 14:00 bin",
           "-rw-r--r--  1 root root   220 Dec 28 14:01 .profile", "-rw-r--r--  1 user user 18342 Dec 28 14:02 notes.txt",
           "-rwxr-xr-x  1 user user  7710 Dec 28 14:03 build.sh", "lrwxrwxrwx  1 root root     9 Dec 28 14:04 lib -> usr/lib"]
for kind, rows, key, width in (("receipt", receipt, "monoCJK", 640), ("listing", listing, "mono", 760)):
    for size in (14, 16, 20):
        for theme, bg, fg in (("light", "white", "black"), ("dark", "#1e1e1e", "#d4d4d4")):
            pitch = size * 17 // 10
            name = f"{work}/{kind}-{size}-{theme}"
            lines = [{"text": t, "x": 20, "y": 20 + i * pitch, "size": size, key: True} for i, t in enumerate(rows)]
            spec = {"out": name + ".png", "width": width * size // 20 + 40, "height": 40 + len(rows) * pitch,
                    "background": bg, "color": fg, "lines": lines}
            subprocess.run(["/usr/bin/python3", render], input=json.dumps(spec), text=True, check=True)
            open(name + ".txt", "w", encoding="utf-8").write("\n".join(rows) + "\n")
PY

for png in "$work"/*.png; do
    name=${png%.png}
    "$bin" ocr "$png" >"$name.yelto.txt" 2>/dev/null
    tesseract "$png" - -l kor+eng --psm 6 2>/dev/null | sed '/^[[:space:]]*$/d' >"$name.psm6.txt"
done

/usr/bin/python3 - "$work" "$root/bench/ocr" <<'PY'
import glob, os, sys
work = sys.argv[1]
sys.path.insert(0, sys.argv[2])
from accuracy_score import distance, fold
def similar(a, b):
    return distance(a, b) <= max(1, len(b) // 5)
print(f"{'page':22} {'yelto rows':>10} {'CER':>7} {'psm6 rows':>10} {'CER':>7}")
totals = {"yelto": [0, 0], "psm6": [0, 0]}
for ref_path in sorted(glob.glob(os.path.join(work, "*.txt"))):
    if ref_path.count(".") > 1:
        continue
    name = os.path.basename(ref_path)[:-4]
    rows = [fold(r) for r in open(ref_path, encoding="utf-8").read().splitlines() if r.strip()]
    cells = []
    for reader in ("yelto", "psm6"):
        read = [fold(l) for l in open(os.path.join(work, f"{name}.{reader}.txt"), encoding="utf-8").read().splitlines()
                if l.strip()]
        # A row is kept when one read line is close to the whole row (a fifth of its characters).
        kept = sum(1 for r in rows if any(similar(l, r) for l in read))
        rate = distance(" ".join(read), " ".join(rows)) / len(" ".join(rows))
        totals[reader][0] += kept
        totals[reader][1] += len(rows)
        cells.append(f"{kept:4d}/{len(rows):<5d} {rate * 100:6.2f}%")
    print(f"{name:22} {cells[0]:>18} {cells[1]:>18}")
y, p = totals["yelto"], totals["psm6"]
print(f"rows kept: yelto {y[0]}/{y[1]}, tesseract --psm 6 {p[0]}/{p[1]}, ratio {y[0] / max(1, p[0]):.2f}")
sys.exit(0 if y[0] >= p[0] else 1)
PY
