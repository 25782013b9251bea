#!/usr/bin/env bash
# verify_claims and commit_draft (the release program over `yelto mcp --no-warmup`, start-up
# included) beside their peers on the same generated input:
#   verify_claims on a 5,000-file tree: the best case (every claim found in the first texts)
#   and the worst case (names found nowhere, so the whole tree is read and near-miss names
#   gathered), beside `rg -n -w -F` with the claimed names;
#   verify_claims false alarms on hand-written answers about a small Go, Python and C++ project
#   (true claims and planted errors) beside a literal `rg -F` check of the quoted names;
#   commit_draft on a 100,000-line diff beside `diffstat` on the same diff, with the counts
#   checked against `git diff --numstat`.
# Prints the best of five wall times and the ratio yelto / peer.
# Usage: bench/code/claims/run.sh   (YELTO_PROGRAM=path runs another build)
set -euo pipefail
source "$(dirname "$0")/../../support/common.sh"
if [ -z "${YELTO_PROGRAM:-}" ]; then bench_build yelto; fi
yelto=${YELTO_PROGRAM:-$build/yelto}
need_tool rg ripgrep
need_tool diffstat diffstat
need_tool git git

scratch_dir

/usr/bin/python3 - "$yelto" "$work" <<'PY'
import json, os, random, subprocess, sys, time

yelto, work = sys.argv[1], sys.argv[2]
rng = random.Random(7)
env = dict(os.environ, YELTO_DATA_DIR=os.path.join(work, "data"), GIT_CONFIG_GLOBAL="/dev/null",
           GIT_CONFIG_NOSYSTEM="1", YELTO_GPU="off")

def best(run, times=5):
    out = None
    for _ in range(times):
        start = time.perf_counter()
        run()
        elapsed = time.perf_counter() - start
        out = elapsed if out is None else min(out, elapsed)
    return out

def request(name, arguments):
    return (json.dumps({"jsonrpc": "2.0", "id": 1, "method": "tools/call",
                        "params": {"name": name, "arguments": arguments}}) + "\n").encode()

def send(line):
    return subprocess.run([yelto, "mcp", "--no-warmup"], input=line, capture_output=True, env=env, check=True).stdout

# Timed runs send a prepared request and only collect the reply; call() also reads it.
def timed(name, arguments):
    line = request(name, arguments)
    return lambda: send(line)

def call(name, arguments):
    reply = json.loads(send(request(name, arguments)).decode().splitlines()[0])
    if reply["result"].get("isError"):
        raise SystemExit(f"{name} failed: {reply['result']['content'][0]['text']}")
    return reply["result"]

# A 5,000-file tree of Python-like sources, about 4 KB each.
tree = os.path.join(work, "tree")
words = ["load", "store", "cache", "index", "parse", "render", "fetch", "merge", "score", "query"]
for i in range(5000):
    folder = os.path.join(tree, f"pkg_{i // 100:02d}")
    os.makedirs(folder, exist_ok=True)
    lines = [f"import os", f"MAX_ITEMS_{i} = {i}", "", "def handle_request(request):", "    return request", ""]
    for j in range(24):
        a, b = rng.choice(words), rng.choice(words)
        lines += [f"def {a}_{b}_{i}_{j}(value, limit=10):", f"    result = {b}_{a}(value) + {j}",
                  f"    # {a} the {b} before it is used", "    return result", ""]
    with open(os.path.join(folder, f"mod_{i:04d}.py"), "w") as f:
        f.write("\n".join(lines) + "\n")

best_answer = "`handle_request` returns the request; see pkg_00/mod_0000.py:4 (`handle_request`)."
worst_names = ["parseConfg", "loadUsrSettings", "renderWidgetTree", "fetchRemoteIndex", "mergeStoreCaches"]
worst_answer = " ".join(f"`{n}` is called from there." for n in worst_names)

t_best = best(timed("verify_claims", {"answer": best_answer, "root": tree}))
t_worst = best(timed("verify_claims", {"answer": worst_answer, "root": tree}))
rg = ["rg", "-n", "-w", "-F"] + [x for n in worst_names for x in ("-e", n)] + [tree]
t_rg = best(lambda: subprocess.run(rg, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
worst = call("verify_claims", {"answer": worst_answer, "root": tree})["structuredContent"]
assert len(worst["wrong"]) == len(worst_names), worst
print(f"verify_claims best case   {t_best * 1000:8.1f} ms")
print(f"verify_claims worst case  {t_worst * 1000:8.1f} ms   (wrong: {len(worst['wrong'])})")
print(f"rg -n -w -F (5 names)     {t_rg * 1000:8.1f} ms")
print(f"worst / rg                {t_worst / t_rg:8.2f}x  (bound 5x)")

# False alarms: hand-written answers about a small Go, Python and C++ project, each sentence a
# true claim or a planted error. Counted for verify_claims (every flag, and the sure flags the
# stop hook blocks on) beside a literal baseline: a sentence is flagged when one of its quoted
# names or paths is not found by `rg -F`.
mixed = os.path.join(work, "mixed")
def put(path, text):
    os.makedirs(os.path.dirname(os.path.join(mixed, path)), exist_ok=True)
    with open(os.path.join(mixed, path), "w") as f:
        f.write(text)
put("cmd/command.go", "package cobra\n\ntype Command struct {\n\tUse string\n\tcommands []*Command\n}\n\n"
    "func (c *Command) Find(args []string) (*Command, []string, error) {\n\tfor _, cmd := range c.commands {\n"
    "\t\tif cmd.Use == args[0] {\n\t\t\treturn cmd, args[1:], nil\n\t\t}\n\t}\n\treturn c, args, nil\n}\n")
put("requests/adapters.py", "DEFAULT_POOLSIZE = 10\n\n\nclass HTTPAdapter(BaseAdapter):\n"
    "    def send(self, request, stream=False):\n        conn = self.get_connection(request.url)\n"
    "        resp = conn.urlopen(method=request.method)\n        return self.build_response(request, resp)\n")
put("requests/sessions.py", "class Session(SessionRedirectMixin):\n    def __init__(self):\n"
    "        self.max_redirects = 30\n        self.trust_env = True\n")
put("include/json.hpp", "namespace nlohmann {\nclass basic_json {\n  public:\n    std::string dump(int indent = -1) const\n"
    "    {\n        std::string result;\n        serializer s(result);\n        s.dump(*this, indent);\n"
    "        return result;\n    }\n};\n}\n")
sentences = [
    ("`Command.Find` walks the subcommands.", True),
    ("cmd/command.go:12 returns the match from inside `Find`.", True),
    ("`Session.max_redirects` is 30 by default.", True),
    ("The pool holds 10 (`DEFAULT_POOLSIZE`) connections.", True),
    ("`HTTPAdapter.send` builds the response at requests/adapters.py:8.", True),
    ("`basic_json::dump` hands over to the serializer.", True),
    ("I ran `go test ./...` and `pytest -q tests/test_adapters.py`.", True),
    ("include/json.hpp:7 lies inside `dump`.", True),
    ("`Command.Search` looks the command up.", False),
    ("`Session.max_redirect` caps the redirects.", False),
    ("`basic_json::parse_fast` reads it.", False),
    ("See requests/retry.py for the back-off.", False),
    ("`DEFAULT_POOLSIZE` = 12 in the adapters.", False),
    ("`getAuthFromURL` splits the URL.", False),
]
import re
def literal_flag(sentence):
    names = re.findall(r"`([^`]+)`", sentence) + re.findall(r"(?<![\w/])((?:[\w.-]+/)+[\w.-]+\.\w+)", sentence)
    for name in names:
        token = re.sub(r"\(\)$", "", re.sub(r":\d+$", "", name))
        if subprocess.run(["rg", "-q", "-F", token, mixed]).returncode != 0:
            return True
    return False
counts = {"yelto": [0, 0, 0], "sure": [0, 0, 0], "rg": [0, 0, 0]}  # caught, false alarms, flags
for sentence, true in sentences:
    result = call("verify_claims", {"answer": sentence, "root": mixed})["structuredContent"]
    flags = {"yelto": bool(result["wrong"]), "sure": any(c.get("sure") for c in result["wrong"]),
             "rg": literal_flag(sentence)}
    for name, flagged in flags.items():
        if flagged:
            counts[name][2] += 1
            counts[name][1 if true else 0] += 1
planted = sum(1 for _, true in sentences if not true)
for name, label in (("yelto", "verify_claims (all flags)"), ("sure", "verify_claims (sure, stop hook)"),
                    ("rg", "rg -F literal baseline")):
    caught, false_alarms, flags = counts[name]
    print(f"{label:32s} caught {caught}/{planted}, false alarms {false_alarms} of {flags} flags")
ratio = (counts["yelto"][1] + 1) / (counts["rg"][1] + 1)
print(f"false alarms (yelto+1)/(rg+1)    {ratio:8.2f}x")

# A repository whose working tree changes about 100,000 diff lines over 180 files.
repo = os.path.join(work, "repo")
os.makedirs(os.path.join(repo, "src"))
git = lambda *args: subprocess.run(["git", "-C", repo, *args], env=env, check=True, capture_output=True)
git("init", "-q")
git("config", "user.name", "Bench")
git("config", "user.email", "bench@example.com")
def source(i, variant):
    out = []
    for j in range(240):
        if variant and j % 3 == 0:
            out.append(f"def changed_{i}_{j}(x):  # revised {variant}")
        else:
            out.append(f"def kept_{i}_{j}(x):")
        out.append(f"    return x + {j}")
    return "\n".join(out) + "\n"
for i in range(180):
    with open(os.path.join(repo, "src", f"m{i:03d}.py"), "w") as f:
        f.write(source(i, 0))
git("add", ".")
git("commit", "-qm", "base")
for i in range(180):
    with open(os.path.join(repo, "src", f"m{i:03d}.py"), "w") as f:
        f.write(source(i, 1))
diff = subprocess.run(["git", "-C", repo, "diff", "--no-color", "--no-ext-diff"], env=env, check=True,
                      capture_output=True).stdout
diff_path = os.path.join(work, "change.diff")
with open(diff_path, "wb") as f:
    f.write(diff)
text = diff.decode()
print(f"diff lines                {text.count(chr(10)):8d}")

t_draft = best(timed("commit_draft", {"diff": text, "format": "json"}))
t_draft_text = best(timed("commit_draft", {"diff": text}))
t_diffstat = best(lambda: subprocess.run(["diffstat", diff_path], stdout=subprocess.DEVNULL))
# The same request to a tool that does not exist: what reading and answering a request of this
# size costs the server before any tool runs.
t_protocol = best(timed("no_such_tool", {"diff": text}))
t_repo = best(timed("commit_draft", {"repo": repo, "format": "json"}))
t_git_diffstat = best(lambda: subprocess.run(f"git -C '{repo}' diff --no-color --no-ext-diff | diffstat",
                                             shell=True, env=env, stdout=subprocess.DEVNULL, check=True))
draft = call("commit_draft", {"diff": text, "format": "json"})["structuredContent"]
from_repo = call("commit_draft", {"repo": repo, "format": "json"})["structuredContent"]
numstat = subprocess.run(["git", "-C", repo, "diff", "--numstat"], env=env, check=True,
                         capture_output=True).stdout.decode()
expected = {}
for line in numstat.splitlines():
    added, removed, path = line.split("\t")
    expected[path] = (int(added), int(removed))
counts = lambda d: {f["path"]: (f["added"], f["removed"]) for f in d["files"]}
same = counts(draft) == expected and counts(from_repo) == expected
print(f"commit_draft diff (json)  {t_draft * 1000:8.1f} ms   (counts equal to --numstat: {same})")
print(f"commit_draft diff (text)  {t_draft_text * 1000:8.1f} ms")
print(f"  request handling alone  {t_protocol * 1000:8.1f} ms   (same request, unknown tool)")
print(f"diffstat                  {t_diffstat * 1000:8.1f} ms")
print(f"commit_draft / diffstat   {t_draft / t_diffstat:8.2f}x  (bound 3x; the engine alone: build/bench/bench/code/claims/claims_bench)")
print(f"commit_draft repo         {t_repo * 1000:8.1f} ms")
print(f"git diff | diffstat       {t_git_diffstat * 1000:8.1f} ms")
print(f"repo / git diff|diffstat  {t_repo / t_git_diffstat:8.2f}x  (bound 3x)")
if not same:
    sys.exit("counts differ from git diff --numstat")
PY
