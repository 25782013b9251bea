#!/usr/bin/env bash
# verify_loop with the model down on a failing command that writes 400,000 characters to each
# stream, beside `grep -n -C1 -iE 'error|fail|exception|traceback|fatal|panic'` over the same log:
# the whole tool call (shell run included) and its own work alone (masking, error lines, the rule
# extractor, clipping). Prints each pair and the ratio (ours / peer; below 1 is faster).
# Usage: bench/boost/run.sh
set -euo pipefail
source "$(dirname "$0")/../support/common.sh"
bench_build boost_bench
bin="$build/bench/boost/boost_bench"

scratch_dir

/usr/bin/python3 - "$work" <<'PY'
import random, sys
random.seed(11)
root = sys.argv[1]
def stream(name, chars, kinds):
    out, size, i = [], 0, 0
    while size < chars:
        i += 1
        k = random.random()
        if k < 0.01:
            line = "src/mod%03d/file%d.c:%d:%d: error: expected ';' before '}' token" % (i % 300, i, i % 900, i % 80)
        elif k < 0.02:
            line = "src/mod%03d/file%d.c:%d:%d: warning: unused variable 'tmp%d'" % (i % 300, i, i % 900, i % 80, i)
        elif k < 0.025:
            line = "FAILED tests/test_%d.py::test_case_%d - AssertionError: 3 != 4" % (i % 50, i)
        elif k < 0.027:
            line = "export API_TOKEN=ghp_%s" % "".join(random.choice("abcdef0123456789") for _ in range(36))
        else:
            line = random.choice(kinds) % (i % 300, i)
        line = line[:chars - size - 1] if size + len(line) + 1 > chars else line
        out.append(line)
        size += len(line) + 1
    open(f"{root}/{name}", "w").write("\n".join(out) + "\n")
stream("out.log", 400000, ["[%d/4000] Building C object src/mod%d.o", "  CC      src/lib/part%d_%d.o",
                           "-- Checking for module 'glib-2.0' in step %d (%d)"])
stream("err.log", 400000, ["In file included from src/mod%03d/header%d.h:", "make[2]: Entering directory '/build/%d/%d'",
                           "note: in expansion of macro 'CHECK_%d_%d'"])
PY
cat "$work/out.log" > "$work/all.log"; printf '\n' >> "$work/all.log"; cat "$work/err.log" >> "$work/all.log"

runs=10
peer=$(echo "$(seconds bash -c "for i in \$(seq $runs); do grep -n -C1 -iE 'error|fail|exception|traceback|fatal|panic' '$work/all.log'; done") / $runs" | bc -l)
ours=$("$bin" verify "$work" "$runs")
row 34 "verify_loop, 2 × 400,000 chars" "$ours" "$peer"
ours=$("$bin" triage "$work" "$runs")
row 34 "  its own work (no shell run)" "$ours" "$peer"
stages=$("$bin" parts "$work" "$runs" 2>&1 >/dev/null | sed -n 1p)
echo "  stages (seconds a run): $stages"
