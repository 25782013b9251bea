#!/usr/bin/env bash
# photo_index over generated 12-MP JPEGs (4000x3000, a few words and a checker scene, EXIF capture
# times), beside `tesseract FILE -` plus `exiv2 -g Exif.Photo.DateTimeOriginal FILE` run per
# file (goal <= 1x); then a rerun over an index of ENTRIES entries (the photos plus stored ones
# under other paths) beside `find -iname '*.jpg'` of the folder (goal <= 3x, no image opened).
# Ours is one `yelto mcp` process answering one tools/call (start-up included); the rerun is also
# shown without the server's start-up, as further calls to one running server.
# Usage: bench/media/photo_index.sh [count] [entries] [path/to/yelto]   (default 200 50000;
# yelto by scripts/build release)
set -euo pipefail
source "$(dirname "$0")/../support/common.sh"
count=${1:-200}
entries=${2:-50000}
if [[ $# -ge 3 ]]; then
  yelto=$3
else
  "$root/scripts/build" release
  yelto="$root/build/release/yelto"
fi
py=/usr/bin/python3
for tool in tesseract exiv2; do
  command -v "$tool" >/dev/null || { echo "$tool is needed" >&2; exit 1; }
done

scratch_dir
export YELTO_DATA_DIR="$work/data"
mkdir -p "$work/photos/2025/03" "$work/library"

"$py" - "$work/photos/2025/03" "$count" <<'PY'
import sys
from PIL import Image, ImageDraw, ImageFont
out, count = sys.argv[1], int(sys.argv[2])
try:
    font = ImageFont.truetype("/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc", 120)
except OSError:
    font = ImageFont.load_default()
for i in range(count):
    img = Image.new("RGB", (4000, 3000), (200, 210, 220))
    d = ImageDraw.Draw(img)
    for x in range(0, 4000, 250):
        for y in range(1000, 3000, 250):
            if (x // 250 + y // 250 + i) % 3 == 0:
                d.rectangle([x, y, x + 249, y + 249], fill=((x * 7 + i) % 256, (y * 3) % 256, 120))
    d.text((300, 300), "SALE %d" % i, fill=(10, 10, 10), font=font)
    exif = Image.Exif()
    exif[0x8769] = {0x9003: "2025:03:14 09:%02d:%02d" % (i // 60 % 60, i % 60)}
    img.save("%s/p%04d.jpg" % (out, i), quality=88, exif=exif)
PY

# One `yelto mcp` answering initialize and photo_index of the folder, driven from this shell (a
# coprocess: no interpreter start counted against ours); stdin stays open until the reply has
# come (the server drops what is in flight when its input ends). Prints the reply's text.
initialize='{"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-06-18","capabilities":{},"clientInfo":{"name":"bench","version":"1"}}}'
request=$("$py" -c 'import json, sys; print(json.dumps({"jsonrpc": "2.0", "id": 2, "method": "tools/call",
  "params": {"name": "photo_index", "arguments": {"folder": sys.argv[1]}}}))' "$work/photos")
call() {
  local line
  coproc server { "$yelto" mcp; }
  printf '%s\n%s\n' "$initialize" "$request" >&"${server[1]}"
  while IFS= read -r line <&"${server[0]}"; do
    [[ $line == *'"id":2,'* ]] && break
  done
  eval "exec ${server[1]}>&-"
  wait "$server_PID" || true
  line=${line#*\"text\":\"}
  echo "${line%%\"*}"
}
# Within one server, after a first call: the milliseconds of each further photo_index call, the
# tool's own cost without the server's start-up.
warm_calls() {
  local line t0 i
  coproc server { "$yelto" mcp; }
  printf '%s\n%s\n' "$initialize" "$request" >&"${server[1]}"
  while IFS= read -r line <&"${server[0]}"; do [[ $line == *'"id":2,'* ]] && break; done
  for i in 3 4 5; do
    t0=$EPOCHREALTIME
    printf '%s\n' "${request/\"id\": 2/\"id\": $i}" >&"${server[1]}"
    while IFS= read -r line <&"${server[0]}"; do [[ $line == *"\"id\":$i,"* ]] && break; done
    awk -v a="$t0" -v b="$EPOCHREALTIME" 'BEGIN{printf "%.1f ", (b-a)*1000}'
  done
  eval "exec ${server[1]}>&-"
  wait "$server_PID" || true
}
# The same server answering initialize alone: the start-up every call pays.
start_only() {
  printf '%s\n' "$initialize" | "$yelto" mcp >/dev/null
}
ms_since() { echo $(( ($(date +%s%N) - $1) / 1000000 )); }

echo "load: $(uptime)"
echo "photos: $count, $(du -sh "$work/photos" | cut -f1)"
t0=$(date +%s%N)
for f in "$work"/photos/2025/03/*.jpg; do
  tesseract "$f" - -l kor+eng >/dev/null 2>&1
  exiv2 -g Exif.Photo.DateTimeOriginal "$f" >/dev/null 2>&1 || true
done
peer=$(ms_since "$t0")
request_first=$(date +%s%N)
answer=$(call)
ours=$(ms_since "$request_first")
echo "first run: $answer"
echo "tesseract + exiv2 per file: ${peer} ms  photo_index: ${ours} ms  ratio $(awk -v a="$ours" -v b="$peer" 'BEGIN{printf "%.2f", a/b}')"

# A large library: the stored index grows to `entries` entries, each photo of the folder among them.
"$py" - "$YELTO_DATA_DIR/photo-index.json" "$entries" <<'PY'
import json, sys
path, entries = sys.argv[1], int(sys.argv[2])
index = json.load(open(path))
vector = index[0].get("vector", []) if index else []
for i in range(len(index), entries):
    index.append({"id": "x%06d.jpg" % i, "path": "/library/%03d/x%06d.jpg" % (i // 1000, i), "labels": [],
                  "text": "", "faces": 0, "vector": vector})
json.dump(index, open(path, "w"), separators=(",", ":"))
PY
t0=$(date +%s%N)
answer=$(call)
echo "rerun rewriting the index in its own form: $answer, $(ms_since "$t0") ms"
for run in 1 2 3; do
  t0=$(date +%s%N)
  find "$work/photos" -iname '*.jpg' >/dev/null
  peer=$(ms_since "$t0")
  t0=$(date +%s%N)
  start_only
  start=$(ms_since "$t0")
  t0=$(date +%s%N)
  answer=$(call)
  ours=$(ms_since "$t0")
  echo "rerun: $answer"
  echo "find -iname '*.jpg': ${peer} ms  photo_index over ${entries} entries: ${ours} ms (start-up alone ${start} ms)  ratio $(awk -v a="$ours" -v b="$peer" 'BEGIN{printf "%.2f", a/b}')"
done
echo "photo_index within a running server (ms): $(warm_calls)"
echo "load: $(uptime)"
