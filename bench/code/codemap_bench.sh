#!/usr/bin/env bash
# The code map (release `yelto mcp`, one server unless said) beside its peers, on the same trees:
#   gen      a generated tree of 20,000 files (fixed seed; TypeScript, Python, Go, Java, Markdown;
#            60 to 300 lines; nested folders, a .gitignore, a node_modules that is skipped)
#   stdlib   a copy of the tree Debian's libpython3.11-stdlib installs (/usr/lib/python3.11)
# Figures:
#   cold full index (code_index in a fresh data folder, process start included) beside `ctags -R`,
#     with the index file's size and the server's peak memory;
#   warm code_where in one server, nothing changed, p50 and p95 over the queries, beside
#     `rg -n -i` with the query's words (Korean words expanded as the code map expands them);
#   code_where from a fresh process with the index on disk (as `yelto hook` runs it), p50;
#   code_where right after one file was touched.
# Usage: bench/code/codemap_bench.sh [rounds]   (YELTO_PROGRAM=path runs another build)
set -euo pipefail
source "$(dirname "$0")/../support/common.sh"
bench_build yelto
yelto=${YELTO_PROGRAM:-$build/yelto}
rounds=${1:-5}

missing=()
command -v rg >/dev/null || missing+=(ripgrep)
command -v ctags >/dev/null || missing+=(universal-ctags)
if ((${#missing[@]})); then
    sudo=""
    [ "$(id -u)" -eq 0 ] || sudo=sudo
    $sudo apt-get install -y "${missing[@]}" >/dev/null
fi

scratch_dir

/usr/bin/python3 - "$yelto" "$work" "$rounds" "$root/src/text/data/code_terms.tsv" <<'PY'
import json, os, random, resource, shutil, statistics, subprocess, sys, time

yelto, work, rounds, terms_file = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4]

# ---- the generated tree
def generate(top):
    rng = random.Random(20240501)
    words = ["payment", "retry", "order", "user", "session", "cache", "config", "parse", "render", "queue",
             "invoice", "token", "client", "server", "report", "upload", "search", "index", "metric", "audit"]
    def ident(): return rng.choice(words) + rng.choice(words).capitalize()
    def body(lang, n):
        out = []
        while len(out) < n:
            name = ident()
            if lang == "ts":
                out += [f"export function {name}(input: string): number {{", f"  const {rng.choice(words)} = input.length;",
                        f"  // {rng.choice(words)} {rng.choice(words)} handling", "  return 0;", "}", ""]
            elif lang == "py":
                out += [f"def {name.lower()}(value):", f"    \"\"\"{rng.choice(words)} {rng.choice(words)}.\"\"\"",
                        f"    return value + {rng.randint(0, 99)}", ""]
            elif lang == "go":
                out += [f"func {name}(v int) int {{", f"\t// {rng.choice(words)} step", "\treturn v * 2", "}", ""]
            elif lang == "java":
                out += [f"    public int {name}(int v) {{", f"        // {rng.choice(words)}", "        return v;", "    }", ""]
            else:
                out += [f"## {rng.choice(words).capitalize()} {rng.choice(words)}", "",
                        f"The {rng.choice(words)} step keeps the {rng.choice(words)} in order.", ""]
        return "\n".join(out[:n]) + "\n"
    exts = [("ts", "ts"), ("py", "py"), ("go", "go"), ("java", "java"), ("md", "md")]
    with open(os.path.join(top, ".gitignore"), "w") as f:
        f.write("*.log\ngenerated/\n")
    for i in range(20000):
        depth = rng.randint(1, 4)
        folder = os.path.join(top, *[f"{rng.choice(words)}{rng.randint(0, 9)}" for _ in range(depth)])
        os.makedirs(folder, exist_ok=True)
        ext, lang = exts[i % len(exts)]
        text = body(lang, rng.randint(60, 300))
        if lang == "java": text = f"public class C{i} {{\n" + text + "}\n"
        with open(os.path.join(folder, f"f{i}.{ext}"), "w") as f: f.write(text)
    nm = os.path.join(top, "node_modules", "dep")
    os.makedirs(nm, exist_ok=True)
    for i in range(500):
        with open(os.path.join(nm, f"m{i}.js"), "w") as f: f.write("module.exports = function retry() {};\n" * 50)

# ---- Korean expansion, as the code map does it (substring test per row, table order)
rows = []
for line in open(terms_file, encoding="utf-8"):
    if line.startswith("#") or "\t" not in line: continue
    key, words = line.rstrip("\n").split("\t")
    rows.append((key, words.split()))
def rg_words(query):
    out = query.split()
    if any("\uac00" <= c <= "\ud7a3" for c in query):
        for key, words in rows:
            if key in query: out += words
    return out

class Server:
    def __init__(self, data):
        env = dict(os.environ, YELTO_DATA_DIR=data)
        self.p = subprocess.Popen([yelto, "mcp", "--no-warmup"], stdin=subprocess.PIPE, stdout=subprocess.PIPE, env=env)
        self.id = 0
    def call(self, name, args):
        self.id += 1
        req = {"jsonrpc": "2.0", "id": self.id, "method": "tools/call", "params": {"name": name, "arguments": args}}
        t = time.perf_counter()
        self.p.stdin.write((json.dumps(req, ensure_ascii=False) + "\n").encode()); self.p.stdin.flush()
        line = self.p.stdout.readline()
        dt = time.perf_counter() - t
        reply = json.loads(line)["result"]
        if reply["isError"]: raise SystemExit("tool error: " + reply["content"][0]["text"])
        return dt, reply["content"][0]["text"]
    def close(self):
        self.p.stdin.close(); self.p.wait()
        return resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss / 1024

def timed(argv):
    t = time.perf_counter()
    subprocess.run(argv, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return time.perf_counter() - t

def pct(values, p):
    values = sorted(values)
    return values[min(len(values) - 1, int(round(p / 100 * (len(values) - 1))))]

queries = ["결제 재시도 로직", "parse config", "where is the upload token checked", "캐시 무효화", "render report",
           "사용자 세션 만료", "invoiceAudit", "queue metric"]

def run(label, tree):
    print(f"== {label}: {tree}")
    data = os.path.join(work, label + "-data")
    os.makedirs(data, exist_ok=True)
    ctags = min(timed(["ctags", "-R", "-f", os.path.join(work, label + ".tags"), tree]) for _ in range(2))
    server = Server(data)
    cold, text = server.call("code_index", {"root": tree})
    print(f"cold index      {cold:8.3f} s   ctags -R {ctags:7.3f} s   ratio {cold / ctags:5.2f}  ({text})")
    size = sum(os.path.getsize(os.path.join(data, "codemap", n)) for n in os.listdir(os.path.join(data, "codemap"))
               if n.endswith(".json"))
    print(f"index file      {size / 1e6:8.1f} MB")
    warm, rg = [], []
    for _ in range(rounds):
        for q in queries:
            warm.append(server.call("code_where", {"query": q, "root": tree, "limit": 4})[0])
            argv = ["rg", "-n", "-i"]
            for w in rg_words(q): argv += ["-e", w]
            rg.append(timed(argv + [tree]))
    print(f"warm code_where p50 {pct(warm, 50) * 1e3:7.1f} ms  p95 {pct(warm, 95) * 1e3:7.1f} ms   "
          f"rg p50 {pct(rg, 50) * 1e3:7.1f} ms  p95 {pct(rg, 95) * 1e3:7.1f} ms   ratio p50 {pct(warm, 50) / pct(rg, 50):5.2f}")
    victim = None
    for dirpath, _, files in os.walk(tree):
        for f in files:
            if f.endswith((".py", ".ts")): victim = os.path.join(dirpath, f); break
        if victim: break
    os.utime(victim, None)
    touched, _ = server.call("code_where", {"query": queries[0], "root": tree, "limit": 4})
    print(f"one touched     {touched * 1e3:8.1f} ms")
    peak = server.close()
    print(f"peak memory     {peak:8.0f} MB (largest child so far)")
    fresh = []
    for q in queries[: max(3, rounds)]:
        s = Server(data)
        t0 = time.perf_counter()
        s.call("code_where", {"query": q, "root": tree, "limit": 4})
        fresh.append(time.perf_counter() - t0)
        s.close()
    print(f"fresh process p50 {pct(fresh, 50) * 1e3:7.1f} ms   ratio to rg p50 {pct(fresh, 50) / pct(rg, 50):5.2f}")

gen = os.path.join(work, "gen")
os.makedirs(gen)
generate(gen)
run("gen", gen)
# A copy, so the touched-file step never changes the installed tree.
stdlib = os.path.join(work, "python3.11")
shutil.copytree("/usr/lib/python3.11", stdlib, symlinks=True)
run("stdlib", stdlib)
PY
