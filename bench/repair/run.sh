#!/usr/bin/env bash
# The repair tools' heavy steps beside named peers on the same input, best of three each:
#   copy      the work copy of a 20,000-file, 300 MB tree beside `cp -a --reflink=auto` (goal 1.3x).
#   diff      the patch diff of 10,000-line files, one line changed and all changed, beside GNU
#             `diff -u` (goal 2x); peak memory at 10,000 and 40,000 changed lines shows it linear.
#   contexts  the review contexts of a 200-file change in a 20,000-file repository beside
#             `rg -F -l -f symbols.txt` over the same tree (goal 3x).
# Generated files go to a scratch folder that is removed at the end.
# Usage: bench/repair/run.sh
set -euo pipefail
source "$(dirname "$0")/../support/common.sh"
for tool in rg diff cp; do command -v $tool >/dev/null || { echo "$tool is missing" >&2; exit 1; }; done
bench_build code_repair_bench
bench="$build/bench/repair/code_repair_bench"
scratch=$(mktemp -d "${TMPDIR:-/tmp}/yelto-bench-XXXXXX")
trap 'rm -rf "$scratch"' EXIT

best() {  # best wall seconds of three runs of a command; a cleanup command runs untimed after each
    local cleanup=$1 b="" start end t
    shift
    for _ in 1 2 3; do
        start=$(date +%s.%N)
        "$@" >/dev/null
        end=$(date +%s.%N)
        eval "$cleanup"
        t=$(echo "$end - $start" | bc -l)
        if [ -z "$b" ] || [ "$(echo "$t < $b" | bc -l)" = 1 ]; then b=$t; fi
    done
    echo "$b"
}
peak() {  # peak resident kilobytes of a command
    /usr/bin/time -f %M "$@" 2>&1 >/dev/null | tail -1
}

/usr/bin/python3 - "$scratch" <<'PY'
import os, random, sys
root = sys.argv[1]
random.seed(7)
# copy: 20,000 files, 300 MB, in 400 folders; a few executables.
tree = os.path.join(root, "tree")
left = 300 * 1000 * 1000
for i in range(20000):
    folder = os.path.join(tree, "d%03d" % (i % 400), "s%d" % (i % 7))
    os.makedirs(folder, exist_ok=True)
    size = left // (20000 - i)
    size = max(1, int(size * random.uniform(0.2, 1.8))) if i < 19999 else left
    size = min(size, left)
    left -= size
    path = os.path.join(folder, "f%05d.bin" % i)
    with open(path, "wb") as f:
        f.write(os.urandom(size))
    if i % 50 == 0:
        os.chmod(path, 0o755)
# diff: 10,000 lines, one changed and all changed; 40,000 all changed for memory.
def lines(n, tag):
    return "".join("line %d %s %d\n" % (i, tag, random.randint(0, 10**6)) for i in range(n))
old = lines(10000, "a")
one = old.split("\n")
one[5000] = "changed line"
open(os.path.join(root, "old.txt"), "w").write(old)
open(os.path.join(root, "one.txt"), "w").write("\n".join(one))
open(os.path.join(root, "all.txt"), "w").write(lines(10000, "b"))
open(os.path.join(root, "old40.txt"), "w").write(lines(40000, "a"))
open(os.path.join(root, "all40.txt"), "w").write(lines(40000, "b"))
# contexts: a 20,000-file repository and a diff of 200 of its files, each adding a function
# that calls two helpers; other files mention some of those names.
repo = os.path.join(root, "repo")
words = ["load", "parse", "render", "cache", "value", "index", "build", "request", "handler", "retry"]
changed = set(random.sample(range(20000), 200))
symbols = set()
diff = []
for i in range(20000):
    folder = os.path.join(repo, "pkg%03d" % (i % 200))
    os.makedirs(folder, exist_ok=True)
    body = []
    for j in range(40):
        if random.random() < 0.02:
            k = random.choice(sorted(changed))
            body.append("    result = feature_%d_%s(x)\n" % (k, words[k % 10]))
        else:
            body.append("    %s_%d = %s(%d)\n" % (random.choice(words), j, random.choice(words), j))
    name = "pkg%03d/m%05d.py" % (i % 200, i)
    text = "def module_%d(x):\n" % i + "".join(body)
    if i in changed:
        new = ["def feature_%d_%s(x):\n" % (i, words[i % 10]), "    return helper_%d(x) + assist_%d(x)\n" % (i, i)]
        symbols.update(["feature_%d_%s" % (i, words[i % 10]), "helper_%d" % i, "assist_%d" % i])
        diff.append("diff --git a/%s b/%s\n--- a/%s\n+++ b/%s\n@@ -1,3 +1,5 @@\n" % (name, name, name, name))
        diff.append("".join(" " + l for l in text.splitlines(True)[:3]))
        diff.append("".join("+" + l for l in new))
        text = "".join(text.splitlines(True)[:3]) + "".join(new) + "".join(text.splitlines(True)[3:])
    open(os.path.join(repo, name), "w").write(text)
open(os.path.join(root, "change.diff"), "w").write("".join(diff))
open(os.path.join(root, "symbols.txt"), "w").write("".join(s + "\n" for s in sorted(symbols)))
PY

ours=$("$bench" copy "$scratch/tree" "$scratch" 3)
peer=$(best 'rm -rf "$scratch/peer"' cp -a --reflink=auto "$scratch/tree" "$scratch/peer")
row 34 "copy 20,000 files, 300 MB" "$ours" "$peer"

ours=$("$bench" diff "$scratch/old.txt" "$scratch/one.txt" 3 2>/dev/null)
peer=$(best : bash -c "diff -u '$scratch/old.txt' '$scratch/one.txt' || true")
row 34 "diff 10,000 lines, one changed" "$ours" "$peer"
ours=$("$bench" diff "$scratch/old.txt" "$scratch/all.txt" 3 2>/dev/null)
peer=$(best : bash -c "diff -u '$scratch/old.txt' '$scratch/all.txt' || true")
row 34 "diff 10,000 lines, all changed" "$ours" "$peer"
printf '%-34s ours %s KB / %s KB   peer %s KB / %s KB\n' "  peak memory at 10,000 / 40,000" \
    "$(peak "$bench" diff "$scratch/old.txt" "$scratch/all.txt" 1)" \
    "$(peak "$bench" diff "$scratch/old40.txt" "$scratch/all40.txt" 1)" \
    "$(peak bash -c "diff -u '$scratch/old.txt' '$scratch/all.txt' || true")" \
    "$(peak bash -c "diff -u '$scratch/old40.txt' '$scratch/all40.txt' || true")"

ours=$("$bench" contexts "$scratch/change.diff" "$scratch/repo" 3 2>/dev/null)
peer=$(best : rg -F -l -f "$scratch/symbols.txt" "$scratch/repo")
row 34 "contexts 200 of 20,000 files" "$ours" "$peer"
