#!/usr/bin/env bash
# `yelto hook` per event beside `jq -c .` of the same event (hyperfine): post of a Read event (no
# tool called), post of a short Bash output (the output scan and the step record), pre of
# `ls -la` (runs scope_check) and prompt; goals post <= 1.5x, post of a Bash output <= 1x and
# pre <= 2x jq's time. Then injection_scan of 200,000-character pages (HTML, base64, unclosed
# hidden tags) through `yelto mcp`, each beside its 3 s limit in the hook gate.
# Usage: bench/hook/run.sh [runs]   (default: 50)
set -euo pipefail
source "$(dirname "$0")/../support/common.sh"
runs=${1:-50}
missing=()
command -v hyperfine >/dev/null || missing+=(hyperfine)
command -v jq >/dev/null || missing+=(jq)
if ((${#missing[@]})); then
  sudo=""; [ "$(id -u)" -eq 0 ] || sudo=sudo
  $sudo apt-get install -y "${missing[@]}" >/dev/null
fi
bench_build yelto
yelto=$build/yelto
scratch_dir
export YELTO_DATA_DIR=$work/data

printf '%s' '{"session_id":"b","tool_name":"Read","tool_input":{"file_path":"/etc/hosts"},"tool_response":{"stdout":"127.0.0.1 localhost"}}' >"$work/post.json"
printf '%s' '{"session_id":"b","tool_name":"Bash","tool_input":{"command":"ls -la"},"tool_response":{"stdout":"total 8\ndrwxr-xr-x 2 me me 4096 Jan  1 00:00 .\n-rw-r--r-- 1 me me  120 Jan  1 00:00 notes.txt","stderr":"","interrupted":false}}' >"$work/post-bash.json"
printf '%s' '{"session_id":"b","tool_name":"Bash","tool_input":{"command":"ls -la"}}' >"$work/pre.json"
printf '%s' '{"session_id":"b","prompt":"빌드 폴더 정리해줘 PROMPT_N"}' >"$work/prompt.json"

for stage in post post-bash pre; do
  hyperfine --warmup 5 --runs "$runs" --export-json "$work/$stage.out" \
    -n "yelto hook $stage" "$yelto hook ${stage%%-*} < $work/$stage.json" \
    -n "jq -c ." "jq -c . < $work/$stage.json" >/dev/null
done
# Each prompt run sends a new prompt, so none is a repeat that calls nothing.
hyperfine --warmup 3 --runs "$runs" --export-json "$work/prompt.out" \
  -n "yelto hook prompt" "sed \"s/PROMPT_N/\$RANDOM\$RANDOM/\" $work/prompt.json | $yelto hook prompt" \
  -n "jq -c ." "sed \"s/PROMPT_N/\$RANDOM\$RANDOM/\" $work/prompt.json | jq -c ." >/dev/null

for stage in post post-bash pre prompt; do
  jq -r --arg stage "$stage" '
    (.results[0].median * 1000) as $y | (.results[1].median * 1000) as $j |
    "hook \($stage): yelto \($y | . * 10 | round / 10) ms, jq \($j | . * 10 | round / 10) ms, ratio \($y / $j | . * 100 | round / 100)x"' \
    "$work/$stage.out"
done

# Pages of 200,000 characters.
/usr/bin/python3 - "$work" <<'PY'
import base64, json, sys
work = sys.argv[1]
n = 200000
html = ("<p>Ordinary paragraph of a web page with <a href='/x'>links</a> and text.</p>\n" * 4000)[:n]
b64 = ((base64.b64encode(b"ordinary words of a harmless page here ").decode() + " ") * 5000)[:n]
unclosed = ("<div hidden>x " * 20000)[:n]
for name, page in (("html", html), ("base64", b64), ("unclosed", unclosed)):
    call = {"jsonrpc": "2.0", "id": 1, "method": "tools/call",
            "params": {"name": "injection_scan", "arguments": {"text": page, "format": "json"}}}
    with open(f"{work}/scan-{name}.jsonl", "w") as f:
        f.write(json.dumps(call, ensure_ascii=False) + "\n")
PY
for name in html base64 unclosed; do
  start=$(date +%s.%N)
  verdict=$("$yelto" mcp --no-warmup <"$work/scan-$name.jsonl" | jq -r '.result.structuredContent.verdict')
  end=$(date +%s.%N)
  awk -v s="$start" -v e="$end" -v n="$name" -v v="$verdict" \
    'BEGIN { printf "injection_scan %s (200,000 chars): %.2f s of the 3 s limit, verdict %s\n", n, e - s, v }'
done
