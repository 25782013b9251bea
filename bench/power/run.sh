#!/usr/bin/env bash
# The big-data tools against named peers on the same generated files in the same run:
#   profile  bigdata_profile over a CSV of MB megabytes beside `mlr --icsv summary`; seconds and
#            peak memory of each.
#   group    bigdata_sql GROUP BY over ROWS rows beside sqlite3 `.import` + the same query.
#   join     bigdata_sql over two files joined beside sqlite3 `.import` of both + the join.
#   logs     biglog_events (model off) over LINES lines beside
#            grep -iE … | sed -E 's/[0-9]+/#/g' | sort | uniq -c | sort -rn | head -40.
# Files go to a scratch folder removed at the end.
# Usage: [RUNS=3] bench/power/run.sh [MB] [ROWS] [LINES]  (best of RUNS runs each)
set -euo pipefail
source "$(dirname "$0")/../support/common.sh"
mb=${1:-1024}
rows=${2:-1000000}
lines=${3:-10000000}
bench_build power_bench
bench="$build/bench/power/power_bench"
for tool in mlr sqlite3; do command -v $tool >/dev/null || { echo "$tool is missing" >&2; exit 1; }; done
work=$(mktemp -d "${TMPDIR:-/tmp}/yelto-power-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT

/usr/bin/python3 - "$work" "$mb" "$rows" "$lines" <<'PY'
import sys, random
work, mb, rows, lines = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
random.seed(1)
regions = ["서울", "부산", "대구", "인천", "광주", "대전", "울산"]
def sales(path, limit_bytes=None, count=None):
    with open(path, "w") as out:
        out.write("id,amount,region,customer,day,note\n")
        written, i = 0, 0
        buf = []
        while (limit_bytes is None or written < limit_bytes) and (count is None or i < count):
            line = f"{i},{random.randint(1, 100000)},{regions[i % 7]},{random.randint(0, 99999)},2024-0{1 + i % 9}-1{i % 10},note {i % 50000}\n"
            buf.append(line); written += len(line.encode()); i += 1
            if len(buf) >= 100000:
                out.write("".join(buf)); buf = []
        out.write("".join(buf))
sales(f"{work}/big.csv", limit_bytes=mb * 1024 * 1024)
sales(f"{work}/sales.csv", count=rows)
with open(f"{work}/customers.csv", "w") as out:
    out.write("customer,name\n")
    out.write("".join(f"{c},이름{c}\n" for c in range(100000)))
kinds = ["disk {} full error at {:02d}:{:02d}:{:02d}", "request {} ok in {} ms", "login failed for user{} from 10.0.{}.{}",
         "timeout after {} ms on shard {}", "GET /api/{} 200 {}"]
with open(f"{work}/app.log", "w") as out:
    buf = []
    for i in range(lines):
        k = kinds[i % 5]
        buf.append(k.format(i % 97, i % 24, i % 60, i % 60) + "\n")
        if len(buf) >= 100000:
            out.write("".join(buf)); buf = []
    out.write("".join(buf))
PY

measure() {  # label command...: best of three wall seconds and the peak memory of that run
  local label=$1; shift
  local best="" mem=""
  for _ in $(seq "${RUNS:-3}"); do
    /usr/bin/time -o "$work/time" -f "%e %M" "$@" >/dev/null 2>&1
    local out
    out=$(tail -1 "$work/time")
    local t=${out% *} m=${out#* }
    if [ -z "$best" ] || awk "BEGIN{exit !($t < $best)}"; then best=$t; mem=$m; fi
  done
  printf '%-28s %8.2f s %8d KiB\n' "$label" "$best" "$mem"
  echo "$best" > "$work/last"
}
ratio() { awk "BEGIN{printf \"  ratio %.2fx\\n\", $1 / $2}"; }

echo "files: big.csv $(du -m "$work/big.csv" | cut -f1) MB, sales.csv $rows rows, app.log $lines lines"
measure "bigdata_profile" "$bench" profile "$work/big.csv"; a=$(cat "$work/last")
measure "mlr --icsv summary" mlr --icsv summary "$work/big.csv"; b=$(cat "$work/last"); ratio "$a" "$b"

group="select region, count(*) n, sum(amount) s from data group by region"
measure "bigdata_sql group by" "$bench" sql "$group" "$work/sales.csv"; a=$(cat "$work/last")
measure "sqlite3 import + group by" sqlite3 :memory: -cmd ".mode csv" -cmd ".import $work/sales.csv data" "$group"; b=$(cat "$work/last"); ratio "$a" "$b"

join="select r.region, count(*) n from data r join data2 c on r.customer = c.customer group by r.region"
measure "bigdata_sql join" "$bench" sql "$join" "$work/sales.csv" "$work/customers.csv"; a=$(cat "$work/last")
measure "sqlite3 import + join" sqlite3 :memory: -cmd ".mode csv" -cmd ".import $work/sales.csv data" -cmd ".import $work/customers.csv data2" "$join"; b=$(cat "$work/last"); ratio "$a" "$b"

measure "biglog_events" "$bench" logs "$work/app.log" "disk"; a=$(cat "$work/last")
measure "grep|sed|sort|uniq" sh -c "LC_ALL=C grep -iE 'error|fail|fatal|exception|traceback|panic|assert|undefined|cannot|not found|denied|warn|timeout' '$work/app.log' | sed -E 's/[0-9]+/#/g' | sort | uniq -c | sort -rn | head -40"; b=$(cat "$work/last"); ratio "$a" "$b"
