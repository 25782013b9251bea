#!/usr/bin/env bash
# commit_draft beside the authors' own subjects on a repository's latest commits: for each
# non-merge commit, its diff goes to commit_draft (English); where the author wrote a
# conventional subject ("fix(scope): …"), the drafted type is compared with the author's, and for
# every commit the drafted subject is counted as naming the change when it shares a word of four
# or more letters (case aside) with the author's subject.
# Usage: bench/code/commit_subjects.sh REPOSITORY [COUNT]   (YELTO_PROGRAM=path runs another build)
set -euo pipefail
source "$(dirname "$0")/../support/common.sh"
if [ -z "${YELTO_PROGRAM:-}" ]; then
    bench_build yelto
fi
yelto=${YELTO_PROGRAM:-$build/yelto}
[ $# -ge 1 ] || { echo "usage: $0 REPOSITORY [COUNT]" >&2; exit 2; }

/usr/bin/python3 - "$yelto" "$1" "${2:-30}" <<'PY'
import json, os, re, subprocess, sys, tempfile

yelto, repo, count = sys.argv[1], sys.argv[2], int(sys.argv[3])
git = ["git", "-C", repo, "-c", "core.quotePath=false"]
commits = subprocess.run(git + ["log", "--no-merges", f"-{count}", "--format=%H%x09%s"], capture_output=True,
                         text=True, check=True).stdout.splitlines()
conventional = re.compile(r"^(\w+)(?:\([^)]*\))?!?:\s*(.*)$")
words = lambda text: {w.lower() for w in re.findall(r"[A-Za-z][A-Za-z0-9_./-]{3,}", text)}
calls = [{"jsonrpc": "2.0", "id": 1, "method": "initialize",
          "params": {"protocolVersion": "2025-06-18", "capabilities": {}, "clientInfo": {"name": "b", "version": "1"}}}]
authors = []
for i, line in enumerate(commits):
    sha, subject = line.split("\t", 1)
    diff = subprocess.run(git + ["show", "--format=", sha], capture_output=True, text=True, errors="replace").stdout
    authors.append(subject)
    calls.append({"jsonrpc": "2.0", "id": 10 + i, "method": "tools/call",
                  "params": {"name": "commit_draft", "arguments": {"diff": diff[:2000000], "language": "en",
                                                                     "format": "json"}}})
with tempfile.TemporaryDirectory(prefix="yelto-bench-") as data:
    out = subprocess.run([yelto, "mcp", "--no-warmup"], input="\n".join(json.dumps(c) for c in calls) + "\n",
                         capture_output=True, text=True, env=dict(os.environ, YELTO_DATA_DIR=data, YELTO_GPU="off")).stdout
replies = {}
for line in out.splitlines():
    reply = json.loads(line)
    replies[reply.get("id")] = reply
typed = agree = named = 0
for i, subject in enumerate(authors):
    result = replies.get(10 + i, {}).get("result", {})
    content = result.get("structuredContent") or {}
    drafted = content.get("subject", "")
    m = conventional.match(subject)
    d = conventional.match(drafted)
    if m:
        typed += 1
        agree += bool(d and d.group(1) == m.group(1))
    shared = words(d.group(2) if d else drafted) & words(m.group(2) if m else subject)
    named += bool(shared)
    print(f"  {drafted!r:70.70} | {subject}")
print(f"{repo}: {len(authors)} commits; type as the author's {agree} of {typed} conventional subjects; "
      f"a word of the author's subject in {named} of {len(authors)}")
PY
