#!/usr/bin/env bash
# Four guard tools with the model off, beside named peers on the same generated input (best wall
# seconds of RUNS and the peak memory of that run):
#   pii_map           2,000 files of 100 KB mixed logs (1 % of lines with personal data), beside
#                     the scanner alone over the same bytes and `rg -c -P` with its patterns joined
#   tool_output_slim  a 10 MB JSON reply, beside `jq -c .`
#   task_brief        a 50,000-file git repository, beside `rg -l -i` with the task's terms
#   attach_xray       a 300-sheet workbook (budget 15 s), beside one `unzip -p` of all members
# Usage: [RUNS=3] bench/egress/tools.sh
set -euo pipefail
source "$(dirname "$0")/../support/common.sh"
need_tool rg ripgrep
need_tool jq jq
need_tool unzip unzip
bench_build egress_bench pii_bench
bench="$build/bench/egress/egress_bench"
pii="$build/bench/privacy/pii_bench"
work=$(mktemp -d "${TMPDIR:-/tmp}/yelto-guard-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT

. "$root/bench/support/measure.sh"
ratio() { awk -v a="$(cat "$work/last.$1")" -v b="$(cat "$work/last.$2")" -v t="$3" 'BEGIN{printf "  %s: %.2fx (%s)\n", t, a / (b > 0 ? b : 0.01), "'"$1 / $2"'"}'; }

echo "pii_map, 2,000 files of 100 KB"
"$pii" generate 210 "$work/all.log" >/dev/null
mkdir "$work/share"
(cd "$work/share" && split -C 100K -a 4 -d --additional-suffix=.txt "$work/all.log" part-)
rm "$work/all.log"
ls "$work/share" | tail -n +2001 | (cd "$work/share" && xargs -r rm -f)
printf '{"folder":"%s","maxFiles":2000}' "$work/share" >"$work/pii.json"
"$pii" patterns >"$work/joined.txt"
measure pii_map "$bench" tool pii_map "$work/pii.json"
measure scanner "$bench" scan "$work/share"
measure rg "$(command -v rg)" -c -P -f "$work/joined.txt" "$work/share"
ratio pii_map scanner "goal within 1.2x of the scanner alone"
ratio pii_map rg "beside rg -c -P"
rm -rf "$work/share"

echo "tool_output_slim, a 10 MB JSON reply"
/usr/bin/python3 - "$work/reply.json" "$work/slim.json" <<'PY'
import json, random, sys
random.seed(3)
items, size = [], 0
while size < 10 << 20:
    item = {"id": random.getrandbits(60), "name": "item %d" % len(items), "status": random.choice(["ok", "failed", "queued"]),
            "tags": ["t%d" % random.randrange(50) for _ in range(5)], "price": round(random.random() * 1000, 2),
            "note": None if random.random() < 0.5 else "checked by kim at step %d" % random.randrange(999),
            "owner": {"team": random.choice(["billing", "search", "infra"]), "since": "2025-0%d-1%d" % (1 + len(items) % 9, len(items) % 10)}}
    text = json.dumps(item, indent=2)
    items.append(item); size += len(text) + 2
reply = json.dumps({"items": items, "total": len(items)}, indent=2)
open(sys.argv[1], "w").write(reply)
json.dump({"task": "failed billing items", "text": reply}, open(sys.argv[2], "w"))
PY
measure tool_output_slim "$bench" tool tool_output_slim "$work/slim.json"
measure jq jq -c . "$work/reply.json"
ratio tool_output_slim jq "goal within 2x of jq -c ."
rm -f "$work/reply.json" "$work/slim.json"

echo "task_brief, a 50,000-file repository"
/usr/bin/python3 - "$work/repo" <<'PY'
import os, random, sys
random.seed(5)
root = sys.argv[1]
words = ["parse", "render", "cache", "queue", "billing", "total", "parser", "invoice", "user", "token", "index", "merge"]
for i in range(50000):
    folder = os.path.join(root, "src", "m%03d" % (i % 400))
    os.makedirs(folder, exist_ok=True)
    body = "\n".join("func %s_%d() { return %s(%d) }" % (random.choice(words), j, random.choice(words), j)
                     for j in range(random.randrange(5, 60)))
    open(os.path.join(folder, "f%05d.swift" % i), "w").write(body + "\n")
PY
(cd "$work/repo" && git init -q && git add -A && git -c gc.auto=0 -c maintenance.auto=false -c user.name=b -c user.email=b@example.com commit -qm "billing parser fixes")
printf '{"task":"billing total parser","project":"%s"}' "$work/repo" >"$work/brief.json"
measure task_brief "$bench" tool task_brief "$work/brief.json"
measure rg_terms "$(command -v rg)" -l -i -e billing -e total -e parser "$work/repo"
ratio task_brief rg_terms "goal within 3x of rg -l -i"
rm -rf "$work/repo"

echo "attach_xray, a 300-sheet workbook"
/usr/bin/python3 - "$work/q.xlsx" <<'PY'
import sys, zipfile
sheets = 300
rows = "".join('<row r="%d"><c r="A%d" t="inlineStr"><is><t>고객 %d 주식회사 가나 견적</t></is></c><c r="B%d"><v>%d</v></c></row>'
               % (r, r, r, r, r * 1000) for r in range(1, 201))
with zipfile.ZipFile(sys.argv[1], "w", zipfile.ZIP_DEFLATED) as z:
    z.writestr("[Content_Types].xml", '<?xml version="1.0"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types"/>')
    z.writestr("xl/workbook.xml", '<?xml version="1.0"?><workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheets>'
               + "".join('<sheet name="S%d" sheetId="%d"%s r:id="rId%d"/>' % (i, i, ' state="veryHidden"' if i == sheets else "", i)
                         for i in range(1, sheets + 1)) + "</sheets></workbook>")
    for i in range(1, sheets + 1):
        z.writestr("xl/worksheets/sheet%d.xml" % i, '<?xml version="1.0"?><worksheet><sheetData>%s</sheetData></worksheet>' % rows)
PY
printf '{"paths":["%s"],"recipient":"주식회사 가나"}' "$work/q.xlsx" >"$work/xray.json"
measure attach_xray "$bench" tool attach_xray "$work/xray.json"
measure unzip unzip -p "$work/q.xlsx"
ratio attach_xray unzip "beside unzip -p (302 members)"
