#!/usr/bin/env bash
# ko_proofread on 10 MB of generated Korean Markdown beside `hunspell -l -d ko_KR` on the same
# file: best wall seconds of RUNS (process start included) and the ratio; the goal is at most 1x.
# Usage: [RUNS=3] [MB=10] bench/proofread/run.sh
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build="$root/build/bench"
if ! command -v hunspell >/dev/null || [ ! -f /usr/share/hunspell/ko_KR.dic ]; then
  sudo=""; [ "$(id -u)" -ne 0 ] && sudo="sudo"
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends hunspell hunspell-ko >/dev/null
fi
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DYELTO_BENCH=ON -DYELTO_TESTS=OFF >/dev/null
cmake --build "$build" --target proofread_bench -- -j8 >/dev/null
bin="$build/bench/proofread/proofread_bench"
work=$(mktemp -d "${TMPDIR:-/tmp}/yelto-proofread-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
"$bin" generate "${MB:-10}" "$work/doc.md"

measure() {  # label command...: best wall seconds of RUNS and the peak memory of that run
  local label=$1; shift
  local best="" mem=""
  for _ in $(seq "${RUNS:-3}"); do
    /usr/bin/time -o "$work/time" -f "%e %M" "$@" >"$work/out.$label" 2>/dev/null || { cat "$work/out.$label" >&2; exit 1; }
    read -r secs kb < <(tail -1 "$work/time")
    if [ -z "$best" ] || awk "BEGIN{exit !($secs < $best)}"; then best=$secs; mem=$kb; fi
  done
  printf '  %-12s %7.2f s  %6d MiB peak   %s\n' "$label" "$best" "$((mem / 1024))" "$(head -c 90 "$work/out.$label" | head -1)"
  echo "$best" >"$work/last.$label"
}

echo "ko_proofread, $(du -h "$work/doc.md" | cut -f1) of Korean Markdown"
measure ko_proofread "$bin" check "$work/doc.md"
measure hunspell env LC_ALL=C.UTF-8 hunspell -l -d ko_KR "$work/doc.md"
awk -v a="$(cat "$work/last.ko_proofread")" -v b="$(cat "$work/last.hunspell")" \
  'BEGIN{printf "  ratio %.2fx (goal at most 1x)\n", a / (b > 0 ? b : 0.01)}'
