#!/usr/bin/env bash
# example_transform's learner beside cvc5 on SyGuS-IF string tasks (one constraint per example).
# Ours learns from the first 3 examples of a task and is applied to the rest; cvc5 (SyGuS 2) is
# given every example. Prints the solve rate, the accuracy on the held-out examples, the time and
# peak memory of each, the time ratio on the tasks both solve, and the learner's bounded worst
# case (identity examples of 4096 characters that fill the 200,000-atom bound).
# Usage: bench/transform/run.sh [FOLDER of .sl files]   (default: the generated set in tasks/)
# YELTO_PEER_TIMEOUT sets cvc5's seconds per task (60 unless given).
set -euo pipefail
source "$(dirname "$0")/../support/common.sh"
here=$root/bench/transform
folder=${1:-$here/tasks}
timeout=${YELTO_PEER_TIMEOUT:-60}

need_tool cvc5 cvc5 || true
bench_build transform_bench
bench=$build/bench/transform/transform_bench

scratch_dir scratch
python3 "$here/sygus.py" tasks "$folder" "$scratch/tasks.jsonl"
python3 "$here/sygus.py" peer "$folder" "$scratch/peer"
echo "tasks: $(wc -l < "$scratch/tasks.jsonl") of $(ls "$folder"/*.sl | wc -l) files in $folder (string arguments and result)"

"$bench" tasks "$scratch/tasks.jsonl" 3 > "$scratch/ours.jsonl"

: > "$scratch/peer.txt"
if command -v cvc5 >/dev/null; then
  echo "cvc5: $(cvc5 --version | head -1), ${timeout}s per task"
  for sl in "$scratch"/peer/*.sl; do
    name=$(basename "$sl" .sl)
    status=0
    /usr/bin/time -f "%e %M" -o "$scratch/time" timeout "$timeout" cvc5 --lang=sygus2 "$sl" > "$scratch/out" 2>&1 || status=$?
    solved=0
    grep -q "define-fun" "$scratch/out" && solved=1
    echo "$name $solved $(tail -1 "$scratch/time") $status" >> "$scratch/peer.txt"
  done
else
  echo "cvc5: missing (apt-get install cvc5 failed); only our figures follow"
fi

python3 - "$scratch/ours.jsonl" "$scratch/peer.txt" <<'PY'
import json, sys
ours, peak = {}, 0
for line in open(sys.argv[1]):
    row = json.loads(line)
    if "peak_rss_kb" in row: peak = row["peak_rss_kb"]
    else: ours[row["name"]] = row
peer = {}
for line in open(sys.argv[2]):
    name, solved, seconds, kb, status = line.split()
    peer[name] = (solved == "1", float(seconds), int(kb))
n = len(ours)
solved = [r for r in ours.values() if r["solved"]]
exact = [r for r in solved if r["right"] == r["rest"]]
right = sum(r["right"] for r in solved); rest = sum(r["rest"] for r in solved)
print("%-16s %6s %8s %10s" % ("task", "ours", "held-out", "cvc5"))
for name in sorted(ours):
    r = ours[name]; p = peer.get(name)
    mine = "%.4fs" % r["seconds"] if r["solved"] else "-"
    theirs = ("%.2fs" % p[1] if p[0] else "-") if p else "n/a"
    print("%-16s %8s %5d/%-3d %8s" % (name, mine, r.get("right", 0), r.get("rest", 0), theirs))
print("ours: solved %d/%d, all held-out right on %d, held-out accuracy %.1f%% (%d/%d), total %.3fs, peak RSS %d MB"
      % (len(solved), n, len(exact), 100.0 * right / rest if rest else 0, right, rest,
         sum(r["seconds"] for r in ours.values()), peak // 1024))
if peer:
    ps = [k for k, v in peer.items() if v[0]]
    print("cvc5: solved %d/%d, total %.2fs, peak RSS %d MB" % (len(ps), len(peer), sum(v[1] for v in peer.values()),
                                                              max(v[2] for v in peer.values()) // 1024))
    both = [k for k in ps if k in ours and ours[k]["solved"]]
    a = sum(ours[k]["seconds"] for k in both); b = sum(peer[k][1] for k in both)
    print("both solve %d: ours %.4fs, cvc5 %.2fs, ratio %.4fx (goal <= 0.1x)" % (len(both), a, b, a / b if b else 0))
PY

echo "worst case (identity examples of 4096 characters):"
for examples in 1 3 100; do
  "$bench" worst 4096 "$examples" | python3 -c 'import json,sys; r=json.loads(sys.stdin.read()); print("  %3d examples: %d atoms, %.2fs, peak RSS %d MB, program %s" % (r["examples"], r["atoms"], r["seconds"], r["peak_rss_kb"] // 1024, "found" if r["solved"] else "none"))'
done
