#!/usr/bin/env bash
# Start-up time of `yelto help` and `yelto version` beside /bin/true, the cost of starting any
# process at all. Uses hyperfine (installed from Debian when missing), else a timed loop.
# Usage: bench/cli/startup.sh [path/to/yelto] [runs]
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
runs=${2:-100}

if [[ $# -ge 1 ]]; then
  yelto=$1
else
  "$root/scripts/build" release
  yelto="$root/build/release/yelto"
fi

if ! command -v hyperfine >/dev/null; then
  sudo=""
  [[ $(id -u) -eq 0 ]] || sudo=sudo
  $sudo apt-get install -y -qq hyperfine >/dev/null 2>&1 || echo "hyperfine not available; timing a loop" >&2
fi

if command -v hyperfine >/dev/null; then
  hyperfine --shell=none --warmup 10 --runs "$runs" \
    -n true /bin/true \
    -n "yelto version" "$yelto version" \
    -n "yelto help" "$yelto help"
  exit 0
fi

# Mean wall time of one run in microseconds.
mean_us() {
  local start end
  start=$(date +%s%N)
  for ((i = 0; i < runs; i++)); do "$@" >/dev/null; done
  end=$(date +%s%N)
  echo $(((end - start) / runs / 1000))
}

floor=$(mean_us /bin/true)
echo "/bin/true       ${floor} µs per run (${runs} runs)"
for command in version help; do
  t=$(mean_us "$yelto" "$command")
  awk -v name="yelto $command" -v t="$t" -v f="$floor" \
    'BEGIN { printf "%-15s %d µs per run, %.1f× /bin/true\n", name, t, (f > 0 ? t / f : 0) }'
done
