#!/usr/bin/env bash
# wirecheck beside `ip -j route show default` (iproute2): one start, one rtnetlink dump and one
# line each. Uses hyperfine (installed from Debian when missing), else a timed loop.
# Usage: bench/companion/wirecheck.sh [path/to/wirecheck] [runs]
set -euo pipefail
source "$(dirname "$0")/../support/common.sh"
runs=${2:-200}

if [[ $# -ge 1 ]]; then
  wirecheck=$1
else
  cmake -S "$root" -B "$root/build/bench" -G Ninja -DCMAKE_BUILD_TYPE=Release -DYELTO_TESTS=OFF -DYELTO_BENCH=ON >/dev/null
  cmake --build "$root/build/bench" --target wirecheck -- -j"${YELTO_BUILD_JOBS:-6}" >&2
  wirecheck="$root/build/bench/wirecheck"
fi

sudo=""
[[ $(id -u) -eq 0 ]] || sudo=sudo
for tool in ip:iproute2 hyperfine:hyperfine; do
  if ! command -v "${tool%%:*}" >/dev/null; then
    $sudo apt-get install -y -qq "${tool#*:}" >/dev/null 2>&1 || echo "${tool#*:} not available" >&2
  fi
done
ip=$(command -v ip)

echo "wirecheck: $("$wirecheck")" >&2
if command -v hyperfine >/dev/null; then
  hyperfine --shell=none --warmup 20 --runs "$runs" \
    -n "ip -j route show default" "$ip -j route show default" \
    -n wirecheck "$wirecheck"
  exit 0
fi

peer=$(mean_us "$ip" -j route show default)
ours=$(mean_us "$wirecheck")
echo "ip -j route show default  ${peer} µs per run"
echo "wirecheck                 ${ours} µs per run (ratio $(awk "BEGIN{printf \"%.2f\", $ours/$peer}"))"
