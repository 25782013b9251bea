#!/usr/bin/env bash
# Start-up of the commands an agent runs on every step, beside the cost of starting any process at
# all (/bin/true) and of the smallest JSON filter (`jq -c .`) on the same event: `yelto version`,
# `yelto help` and `yelto hook pre` on a plain Bash event (`ls -la`, which runs the scope check).
# Goals: help at most 3 ms over /bin/true, hook pre at most 5 ms wall (median). Uses hyperfine
# (installed from Debian when missing), else a timed loop of the mean; the hook and its peers run
# interleaved, one of each in turn, so that load, which moves these figures by milliseconds on a
# shared machine, falls on all alike. A second build given as the third argument (an older one,
# say) runs its hook pre in the same rounds.
# Usage: bench/cli/startup.sh [path/to/yelto] [runs] [other/yelto]
set -euo pipefail
source "$(dirname "$0")/../support/common.sh"
runs=${2:-100}
other=${3:-}

if [[ $# -ge 1 ]]; then
  yelto=$1
else
  "$root/scripts/build" release
  yelto="$root/build/release/yelto"
fi

for tool in hyperfine jq; do
  if ! command -v "$tool" >/dev/null; then
    sudo=""
    [[ $(id -u) -eq 0 ]] || sudo=sudo
    $sudo apt-get install -y -qq "$tool" >/dev/null 2>&1 || echo "$tool not available" >&2
  fi
done

work=$(mktemp -d "${TMPDIR:-/tmp}/yelto-startup.XXXXXX")
trap 'rm -rf "$work"' EXIT
export YELTO_DATA_DIR=$work/data HOME=$work
printf '%s' '{"session_id":"b","tool_name":"Bash","tool_input":{"command":"ls -la"}}' >"$work/pre.json"
echo "load $(cut -d' ' -f1-3 /proc/loadavg), $(nproc) cores"

if command -v hyperfine >/dev/null; then
  hyperfine --shell=none --warmup 10 --runs "$runs" --export-json "$work/start.json" \
    -n true /bin/true \
    -n "yelto version" "$yelto version" \
    -n "yelto help" "$yelto help" >/dev/null 2>&1
  jq -r '.results[] | "\(.command | .[0:16] | . + " " * (16 - length)) median \(.median * 1000 | . * 100 | round / 100) ms"' \
    "$work/start.json"
  # The hook beside its peers, interleaved (see interleaved.py): the goal is its own median.
  peer=()
  [[ -n $other ]] && peer=(-- "other hook pre" "$work/pre.json" "$other" hook pre)
  /usr/bin/python3 "$root/bench/cli/interleaved.py" "$runs" \
    "true < event" "$work/pre.json" /bin/true -- \
    "yelto hook pre" "$work/pre.json" "$yelto" hook pre -- \
    "jq -c ." "$work/pre.json" jq -c . "${peer[@]}" >"$work/hook.json"
  jq -r 'to_entries[] | "\(.key | .[0:16] | . + " " * (16 - length)) median \(.value.median) ms (p25 \(.value.p25), min \(.value.min))"' \
    "$work/hook.json"
  jq -r -s '(.[0].results[0].median) as $t | (.[0].results[2].median) as $h |
    (.[1]["yelto hook pre"].median) as $p | (.[1]["jq -c ."].median) as $j |
    "help over /bin/true: \(($h - $t) * 1000 | . * 100 | round / 100) ms (goal <= 3); hook pre: \($p) ms (goal <= 5), \($p / $j | . * 100 | round / 100)x jq"' \
    "$work/start.json" "$work/hook.json"
  exit 0
fi

floor=$(mean_us /bin/true)
echo "/bin/true       ${floor} µs per run (${runs} runs)"
for command in version help; do
  t=$(mean_us "$yelto" "$command")
  awk -v name="yelto $command" -v t="$t" -v f="$floor" \
    'BEGIN { printf "%-15s %d µs per run, %.1f× /bin/true\n", name, t, (f > 0 ? t / f : 0) }'
done
