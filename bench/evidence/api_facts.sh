#!/usr/bin/env bash
# api_facts on a Node project whose package has a generated 3 MB declaration file, for code that
# imports 20 names and calls methods on a returned object, beside `tsc --noEmit` (Debian's
# node-typescript) on the same code and node_modules. Best of five runs each.
# Usage: bench/evidence/api_facts.sh
set -euo pipefail
source "$(dirname "$0")/../support/common.sh"
need_tool tsc node-typescript
bench_build evidence_bench
bin="$build/bench/evidence/evidence_bench"

scratch_dir

/usr/bin/python3 - "$work" <<'PY'
import os, sys
work = sys.argv[1]
pkg = os.path.join(work, "node_modules", "biglib")
os.makedirs(pkg)
with open(os.path.join(pkg, "package.json"), "w") as f:
    f.write('{"name":"biglib","version":"3.1.4","types":"index.d.ts"}')
parts, size, i = [], 0, 0
while size < 3_000_000:
    block = ("/** Creates item %d. */\nexport declare function makeItem%d(name: string, size?: number): Item%d;\n"
             "export interface Item%d { id(): string; resize(n: number): void; label: string; }\n") % (i, i, i, i)
    parts.append(block)
    size += len(block)
    i += 1
with open(os.path.join(pkg, "index.d.ts"), "w") as f:
    f.write("".join(parts))
step = i // 20
names = ["makeItem%d" % (k * step) for k in range(20)]
code = "import { %s } from 'biglib';\n" % ", ".join(names)
code += "".join("const v%d = %s('x'); v%d.id(); v%d.resize(2);\n" % (k, n, k, k) for k, n in enumerate(names))
with open(os.path.join(work, "main.ts"), "w") as f:
    f.write(code)
PY
echo "declarations: $(du -h "$work/node_modules/biglib/index.d.ts" | cut -f1), 20 names"

best() {
    local best="" t
    for _ in 1 2 3 4 5; do
        t=$("$@")
        if [ -z "$best" ] || [ "$(echo "$t < $best" | bc -l)" = 1 ]; then best=$t; fi
    done
    echo "$best"
}
yelto_run() { "$bin" node "$work" "$work/main.ts" 2>"$work/yelto.err"; }
tsc_run() {
    local start end
    start=$(date +%s.%N)
    (cd "$work" && tsc --noEmit --moduleResolution node --skipLibCheck false main.ts >/dev/null 2>&1) || true
    end=$(date +%s.%N)
    echo "$end - $start" | bc -l
}
yelto=$(best yelto_run)
tscs=$(best tsc_run)
printf 'api_facts, node           %9.3f s   (%s; %s)\n' "$yelto" "$(head -1 "$work/yelto.err")" "$(tail -1 "$work/yelto.err")"
printf 'tsc --noEmit              %9.3f s\n' "$tscs"
printf 'api_facts / tsc           %9.2f   (goal 0.33 or less)\n' "$(echo "$yelto / $tscs" | bc -l)"
