#!/usr/bin/env bash
# ui_diff without text recognition on generated screenshot pairs, 1920x1080 and 5120x2880 PNGs
# (a window of bars and boxes, the after image with a few widgets moved and recoloured), beside
# ImageMagick's `compare -metric AE -fuzz 10% BEFORE AFTER null:` on the same files. Both sides
# decode the two files; ours is one `yelto mcp` process answering one tools/call (start-up
# included). Prints the median of 5 runs of each, the ratio (goal <= 1) and the load.
# Usage: bench/media/ui_diff.sh [path/to/yelto]   (default: scripts/build release)
set -euo pipefail
source "$(dirname "$0")/../support/common.sh"
if [[ $# -ge 1 ]]; then
  yelto=$1
else
  "$root/scripts/build" release
  yelto="$root/build/release/app/yelto"
fi
need_tool compare imagemagick
py=/usr/bin/python3

scratch_dir
export YELTO_DATA_DIR="$work/data"

# Milliseconds of one run of the command, output discarded.
ms() { local t0 t1; t0=$(date +%s%N); "$@" >/dev/null 2>&1 || true; t1=$(date +%s%N); echo $(( (t1 - t0) / 1000000 )); }
median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

call() {
  printf '%s\n' \
    '{"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-06-18","capabilities":{},"clientInfo":{"name":"bench","version":"1"}}}' \
    "{\"jsonrpc\":\"2.0\",\"id\":2,\"method\":\"tools/call\",\"params\":{\"name\":\"ui_diff\",\"arguments\":{\"before\":\"$1\",\"after\":\"$2\",\"ocr\":false}}}" |
    "$yelto" mcp
}

echo "load: $(uptime)"
for size in 1920x1080 5120x2880; do
  w=${size%x*}
  h=${size#*x}
  "$py" - "$work/before-$size.png" "$work/after-$size.png" "$w" "$h" <<'PY'
import random, sys
from PIL import Image, ImageDraw
before, after, w, h = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
random.seed(5)
def draw(path, shift):
    img = Image.new("RGB", (w, h), (246, 246, 248))
    d = ImageDraw.Draw(img)
    d.rectangle([0, 0, w, h // 20], fill=(40, 44, 52))
    d.rectangle([0, h // 20, w // 6, h], fill=(230, 232, 236))
    rnd = random.Random(9)
    for i in range(60):
        x = rnd.randrange(w // 6, w - w // 10)
        y = rnd.randrange(h // 10, h - h // 10)
        bw, bh = rnd.randrange(w // 40, w // 8), rnd.randrange(h // 60, h // 12)
        colour = (rnd.randrange(256), rnd.randrange(256), rnd.randrange(256))
        if shift and i % 12 == 0:
            x += w // 50
            colour = (255 - colour[0], colour[1], colour[2])
        d.rectangle([x, y, x + bw, y + bh], fill=colour, outline=(20, 20, 20))
    img.save(path, compress_level=1)
draw(before, False)
draw(after, True)
PY
  b="$work/before-$size.png"
  a="$work/after-$size.png"
  call "$b" "$a" | tail -1 | cut -c1-160
  ours=$(for _ in 1 2 3 4 5; do ms call "$b" "$a"; done | median)
  peer=$(for _ in 1 2 3 4 5; do ms compare -metric AE -fuzz 10% "$b" "$a" null:; done | median)
  echo "$size  ui_diff ${ours} ms  compare ${peer} ms  ratio $(awk -v a="$ours" -v b="$peer" 'BEGIN{printf "%.2f", a/b}')"
done
