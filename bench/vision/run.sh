#!/usr/bin/env bash
# The vision engines beside their usual peers, on generated data:
# - BestCut.pick on 1,000, 10,000 and 20,000 undated photos with distinct 256-number unit
#   vectors, beside numpy computing V @ V.T and counting pairs >= 0.95 on the same vectors;
# - photo_search on 10,000 and 100,000 index entries, cold (the first call of a process) and
#   warm (the second), beside jq '[.[] | select(.text | test("바다"))] | length' on the same file;
# - VisualDiff.compare of two 3840x2160 PNGs (decoding included) beside ImageMagick's
#   compare -metric AE -fuzz 10% (skipped when compare is not installed);
# - capture_check's OBJ summary (streamed from the file) of generated 10 MB and 1 GB grid meshes
#   beside `assimp info FILE -r` (a raw import, its fastest form), wall time and peak memory of
#   each, and `assimp info` with its post-processing on the 10 MB file; the 1 GB file is made only
#   with at least 10 GB free on the scratch disk, otherwise a 100 MB one; assimp gets at most
#   8 GB of address space.
# Usage: bench/vision/run.sh
set -euo pipefail
source "$(dirname "$0")/../support/common.sh"
export CCACHE_BASEDIR="$root" CCACHE_NOHASHDIR=1
bench_build vision_bench
bin="$build/bench/vision/vision_bench"
py=/usr/bin/python3
if ! command -v assimp >/dev/null; then
  sudo=""
  if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends assimp-utils >/dev/null
fi

scratch_dir
ms() { local t0 t1; t0=$(date +%s%N); "$@" >/dev/null; t1=$(date +%s%N); echo $(( (t1 - t0) / 1000000 )); }

echo "== BestCut.pick (256-number vectors) beside numpy V @ V.T"
for n in 1000 10000 20000; do
  "$py" - "$work/v$n.bin" "$n" <<'PY'
import sys, numpy as np
rng = np.random.default_rng(7)
v = rng.standard_normal((int(sys.argv[2]), 256)).astype(np.float32)
v /= np.linalg.norm(v, axis=1, keepdims=True)
v.tofile(sys.argv[1])
PY
  read -r ours joined < <("$bin" pick "$work/v$n.bin" "$n" 256)
  peer=$("$py" - "$work/v$n.bin" "$n" <<'PY'
import sys, time, numpy as np
v = np.fromfile(sys.argv[1], dtype=np.float32).reshape(int(sys.argv[2]), 256)
t = time.perf_counter()
s = v @ v.T
pairs = int(((s >= 0.95).sum() - len(v)) // 2)
print("%.1f" % ((time.perf_counter() - t) * 1000))
PY
)
  echo "n=$n  pick ${ours} ms (joined $joined)  numpy ${peer} ms  ratio $(awk -v a="$ours" -v b="$peer" 'BEGIN{printf "%.2f", a/b}')"
done

echo "== photo_search beside jq"
for n in 10000 100000; do
  mkdir -p "$work/idx$n"
  "$py" - "$work/idx$n/photo-index.json" "$n" <<'PY'
import sys, json, random, datetime
random.seed(3)
year = datetime.date.today().year - 1
words = ["바다", "산", "고양이", "영수증", "커피", "친구", "여행", "sunset", "receipt", "강아지"]
labels = ["beach", "sea", "cat", "dog", "mountain", "receipt", "food", "sky", "swimming_pool"]
out = []
for i in range(int(sys.argv[2])):
    out.append({"id": "p%d" % i, "path": "/photos/%d.jpg" % i,
                "date": "%d-%02d-%02dT10:00:00" % (year, random.randint(1, 12), random.randint(1, 28)),
                "labels": [{"label": random.choice(labels), "confidence": round(random.random(), 3)} for _ in range(3)],
                "text": " ".join(random.choice(words) for _ in range(6)) + " %d" % i, "faces": random.randint(0, 4)})
open(sys.argv[1], "w").write(json.dumps(out, ensure_ascii=False, separators=(",", ":")))
PY
  read -r cold warm hits < <("$bin" search "$work/idx$n" "작년 여름 바다")
  jqms=$(ms jq '[.[] | select(.text | test("바다"))] | length' "$work/idx$n/photo-index.json")
  echo "n=$n  cold ${cold} ms  warm ${warm} ms  (hits $hits)  jq ${jqms} ms  cold/jq $(awk -v a="$cold" -v b="$jqms" 'BEGIN{printf "%.2f", a/b}')  warm/jq $(awk -v a="$warm" -v b="$jqms" 'BEGIN{printf "%.2f", a/b}')"
done

echo "== VisualDiff.compare of two 3840x2160 PNGs"
"$py" - "$work/a.png" "$work/b.png" <<'PY'
import sys
from PIL import Image, ImageDraw
a = Image.new("RGB", (3840, 2160), "white")
d = ImageDraw.Draw(a)
for y in range(0, 2160, 40):
    d.rectangle([100, y, 3700, y + 18], fill=(30, 30, 30))
a.save(sys.argv[1])
b = a.copy()
ImageDraw.Draw(b).rectangle([1000, 1000, 1400, 1200], fill=(200, 0, 0))
b.save(sys.argv[2])
PY
read -r ours changed < <("$bin" diff "$work/a.png" "$work/b.png")
if command -v compare >/dev/null; then
  peer=$(ms sh -c 'compare -metric AE -fuzz 10% "$1" "$2" null: 2>/dev/null || true' sh "$work/a.png" "$work/b.png")
  echo "diff ${ours} ms (changed $changed)  compare ${peer} ms  ratio $(awk -v a="$ours" -v b="$peer" 'BEGIN{printf "%.2f", a/b}')"
else
  echo "diff ${ours} ms (changed $changed)  compare: not installed (ImageMagick), no peer figure"
fi

echo "== capture_check OBJ summary beside assimp info"
free_kb=$(df -Pk "$work" | awk 'NR == 2 {print $4}')
big=1024
if [ "$free_kb" -lt $((10 * 1024 * 1024)) ]; then
  big=100
  echo "(under 10 GB free on $(df -P "$work" | awk 'NR == 2 {print $6}'): ${big} MB instead of 1 GB)"
fi
# "seconds peak_KiB" of one run of a command, its output dropped.
measure() { /usr/bin/time -f "%e %M" -o "$work/time" "$@" >/dev/null 2>&1 || echo "(exit $?)" >&2; cat "$work/time" | tail -1; }
for mb in 10 "$big"; do
  obj="$work/grid$mb.obj"
  "$bin" makeobj "$obj" "$mb"
  cat "$obj" >/dev/null  # all three read from the page cache
  read -r ours_ms v f t < <("$bin" obj "$obj")
  read -r ours_s ours_kb < <(measure "$bin" obj "$obj")
  read -r raw_s raw_kb < <(measure sh -c 'ulimit -v 8388608; exec assimp info "$1" -r' sh "$obj")
  full=""
  if [ "$mb" -le 100 ]; then  # with its post-processing assimp takes about 9 times the file in memory
    read -r full_s full_kb < <(measure sh -c 'ulimit -v 8388608; exec assimp info "$1"' sh "$obj")
    full="  |  assimp info ${full_s} s ${full_kb} KiB"
  fi
  echo "${mb} MB ($(stat -c %s "$obj") bytes, $v vertices, $f faces): capture_check ${ours_ms} ms in-process," \
    "${ours_s} s ${ours_kb} KiB peak  |  assimp info -r ${raw_s} s ${raw_kb} KiB$full" \
    " time ratio (ours / assimp -r) $(awk -v a="$ours_s" -v b="$raw_s" 'BEGIN{printf "%.2f", a/b}')"
  rm -f "$obj"
done
