#!/usr/bin/env bash
# Logic engines against named peers on the same input in the same run, best of three each:
#   impact  impact_map over 20,000 generated source files beside `rg -n -w -F SYMBOL` (goal 3x).
#   traps   data_traps over a 100 MB generated CSV beside `mlr --icsv summary` (goal 1.5x).
# Generated files go to a scratch folder that is removed at the end.
# Usage: bench/logic/run.sh [files] [megabytes]
set -euo pipefail
source "$(dirname "$0")/../support/common.sh"
files=${1:-20000}
megabytes=${2:-100}
for tool in rg mlr; do command -v $tool >/dev/null || { echo "$tool is missing (ripgrep, miller)" >&2; exit 1; }; done
bench_build logic_bench
bench="$build/bench/logic/logic_bench"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

/usr/bin/python3 - "$scratch" "$files" "$megabytes" <<'PY'
import os, random, sys
root, files, mb = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
random.seed(7)
words = ["alpha", "beta", "gamma", "delta", "value", "count", "index", "buffer", "render", "parse"]
for i in range(files):
    folder = os.path.join(root, "proj", "pkg%03d" % (i % 200), "tests" if i % 10 == 0 else "src")
    os.makedirs(folder, exist_ok=True)
    ext = [".py", ".js", ".md", ".json", ".go"][i % 5]
    lines = []
    for j in range(60):
        w = random.choice(words)
        if j % 17 == 3 and i % 3 == 0:
            lines.append("def load_config(path):  # %s" % w)
        elif j % 11 == 5 and i % 3 == 0:
            lines.append("    cfg = load_config('%s') + %s_%d" % (w, w, j))
        else:
            lines.append("    %s_%d = %s(%d, '%s')" % (w, j, random.choice(words), j, w))
    with open(os.path.join(folder, "f%05d%s" % (i, ext)), "w") as f:
        f.write("\n".join(lines) + "\n")
cities = ["Seoul", "seoul", "Busan", "Incheon", " Daegu", "N/A", ""]
with open(os.path.join(root, "data.csv"), "w") as f:
    f.write("user_id,city,price_usd,share,created\n")
    size, n = 0, 0
    while size < mb * 1000000:
        line = "u%d,%s,%s,%s,%s\n" % (n % 50000, cities[n % 7], ("$%d.%02d" % (n % 900, n % 100)) if n % 13 else str(n % 900),
                                     "0.%d" % (n % 10) if n % 5 else "%d%%" % (n % 100), "2024-%02d-%02d" % (n % 12 + 1, n % 28 + 1) if n % 9 else "03/05/2024")
        f.write(line)
        size += len(line)
        n += 1
PY

best() {  # best wall time in ms of three runs of a command
    local best=""
    for _ in 1 2 3; do
        local start end
        start=$(date +%s%N); "$@" >/dev/null; end=$(date +%s%N)
        local ms=$(( (end - start) / 1000000 ))
        if [ -z "$best" ] || [ "$ms" -lt "$best" ]; then best=$ms; fi
    done
    echo "$best"
}
ours=$(best "$bench" impact "$scratch/proj" load_config)
peer=$(best rg -n -w -F load_config "$scratch/proj")
echo "impact_map $files files: ${ours} ms, rg -n -w -F: ${peer} ms, ratio $(/usr/bin/python3 -c "print(round($ours/max($peer,1),2))")"
ours=$(best "$bench" traps "$scratch/data.csv")
peer=$(best mlr --icsv --opprint summary "$scratch/data.csv")
echo "data_traps ${megabytes} MB: ${ours} ms, mlr --icsv summary: ${peer} ms, ratio $(/usr/bin/python3 -c "print(round($ours/max($peer,1),2))")"
