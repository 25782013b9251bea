#!/usr/bin/env bash
# ui_render_check's renders beside plain Chromium: the four render-html children the tool starts
# for one page (1280x900, 375x667, 1280x900 dark, 768x900 long text; each a jailed headless
# Chromium over the DevTools pipe with its page checks) beside four
# `chromium --headless --screenshot --window-size=W,H` runs of the same page, wall time of each
# set, best of RUNS (3). The vision review that follows is model-bound and not measured.
# Usage: bench/media/ui_render_check.sh [path/to/yelto]   (default build/release/yelto)
set -euo pipefail
source "$(dirname "$0")/../support/common.sh"
yelto=${1:-$root/build/release/yelto}
runs=${RUNS:-3}
if [ ! -x "$yelto" ]; then
  export CCACHE_BASEDIR="$root" CCACHE_NOHASHDIR=1
  cmake -S "$root" -B "$root/build/release" -G Ninja -DCMAKE_BUILD_TYPE=Release -DYELTO_TESTS=OFF >/dev/null
  cmake --build "$root/build/release" --target yelto -- -j"${YELTO_BUILD_JOBS:-4}" >/dev/null
  yelto=$root/build/release/yelto
fi
command -v chromium >/dev/null || { echo "chromium is not installed" >&2; exit 1; }

scratch_dir
cat > "$work/page.html" <<'HTML'
<!doctype html><html><head><meta charset="utf-8"><style>
body{font:16px sans-serif;margin:0} header{display:flex;gap:12px;padding:12px;background:#234;color:#fff}
.card{display:inline-block;width:300px;margin:8px;padding:8px;border:1px solid #ccc;overflow:hidden;height:120px}
.wide{width:1400px;height:20px;background:#eee}
</style></head><body><header><b>Yelto</b><a href="#">홈</a><a href="#">문서</a><button>로그인</button></header>
<div class="wide">넓은 줄</div>
HTML
for i in $(seq 1 24); do
  echo "<div class=\"card\"><h3>카드 $i</h3><p>이 카드는 화면 검사 벤치마크의 글입니다. 여러 줄에 걸쳐 이어지는 설명이 칸을 넘칠 수 있습니다.</p></div>" >> "$work/page.html"
done
echo "</body></html>" >> "$work/page.html"

conditions=("1280 900" "375 667" "1280 900 --dark" "768 900 --long-text")
ours() {
  for c in "${conditions[@]}"; do
    set -- $c
    "$yelto" render-html "$work/page.html" --width "$1" --height "$2" --out "$work/ours.png" ${3:-} >/dev/null
  done
}
peer() {
  for c in "${conditions[@]}"; do
    set -- $c
    chromium --headless --no-sandbox --disable-gpu --hide-scrollbars --window-size="$1,$2" \
      --screenshot="$work/peer.png" "file://$work/page.html" >/dev/null 2>&1
  done
}
best() {
  local best=0 t0 t1 ms
  for _ in $(seq 1 "$runs"); do
    t0=$(date +%s%N); "$@"; t1=$(date +%s%N)
    ms=$(( (t1 - t0) / 1000000 ))
    if [ "$best" -eq 0 ] || [ "$ms" -lt "$best" ]; then best=$ms; fi
  done
  echo "$best"
}
a=$(best ours)
b=$(best peer)
echo "== ui_render_check renders (4 conditions) beside 4 chromium --headless --screenshot runs"
echo "render-html x4 ${a} ms  chromium --screenshot x4 ${b} ms  ratio $(awk -v a="$a" -v b="$b" 'BEGIN{printf "%.2f", a/b}')  (budget 2x)"
echo "load: $(uptime | sed 's/.*load average/load average/')"
