#!/usr/bin/env bash
# Recognition of web-application pages a real browser renders (see ui_pages.py): toolbars with
# a search field, badges, buttons with white labels on dark, saturated and mid-grey colours, a
# table with a dark header and a selected row, light and dark themes; and columns of buttons.
# Each page is read by `yelto ocr` and by `tesseract IMG - -l kor+eng --psm 6`; prints the
# character error rate per page (edit distance over the reference length, white space folded)
# and over all pages.
# Usage: bench/ocr/ui.sh [--baseline YELTO_BINARY] [--keep DIR]
#   --baseline: an earlier yelto binary, read on the same pages.
#   --keep: write the pages, references and readings to DIR instead of a temporary folder.
set -euo pipefail
source "$(dirname "$0")/../support/common.sh"
baseline_and_keep "$@"

bench_build yelto
bin="$build/yelto"
kept_or_scratch "$keep"

/usr/bin/python3 "$root/bench/ocr/ui_pages.py" "$work"
for html in "$work"/*.html; do
    name=${html%.html}
    screenshot "$html" "$name.png" "$(head -1 "$name.size")"
    "$bin" ocr "$name.png" >"$name.yelto.txt" 2>/dev/null || true
    tesseract "$name.png" - -l kor+eng --psm 6 >"$name.psm6.txt" 2>/dev/null
    [ -n "$baseline" ] && { "$baseline" ocr "$name.png" >"$name.baseline.txt" 2>/dev/null || true; }
done

/usr/bin/python3 - "$work" "$root/bench/ocr" ${baseline:+baseline} <<'PY'
import os, sys
sys.path.insert(0, sys.argv[2])
from accuracy_score import distance, fold
work = sys.argv[1]
readers = ["yelto", "psm6"] + sys.argv[3:]
totals = {r: 0 for r in readers}
length = 0
print("page".ljust(18) + "".join(r.rjust(10) for r in readers))
for name in sorted(n[:-4] for n in os.listdir(work) if n.endswith(".png")):
    ref = fold(open(os.path.join(work, name + ".txt"), encoding="utf-8").read())
    length += len(ref)
    row = name.ljust(18)
    for r in readers:
        d = distance(fold(open(os.path.join(work, f"{name}.{r}.txt"), encoding="utf-8").read()), ref)
        totals[r] += d
        row += f"{100 * d / len(ref):9.1f}%"
    print(row)
print("all".ljust(18) + "".join(f"{100 * totals[r] / length:9.1f}%" for r in readers))
PY
