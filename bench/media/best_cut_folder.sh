#!/usr/bin/env bash
# best_cut_folder's shot analyzer on 200 12-MP JPEGs (dlib's example photos scaled to 4000x3000,
# shifted, some blurred, EXIF times a second apart) beside `djpeg -scale 1/4` of each of them;
# the analyzer's stages on one thread, then the folder on its pool, and the load average.
# Usage: bench/media/best_cut_folder.sh [count]
set -euo pipefail
source "$(dirname "$0")/../support/common.sh"
count=${1:-200}
export CCACHE_BASEDIR="$root" CCACHE_NOHASHDIR=1
bench_build best_cut_folder_bench
bin="$build/bench/media/best_cut_folder_bench"
command -v djpeg >/dev/null || { echo "djpeg (libjpeg-turbo-progs) is needed" >&2; exit 1; }
faces=/usr/share/doc/libdlib19.1/examples/faces
[ -d "$faces" ] || { echo "dlib's example faces (libdlib19.1) are needed" >&2; exit 1; }

scratch_dir
mkdir -p "$work/photos"
/usr/bin/python3 - "$faces" "$work/photos" "$count" <<'PY'
import glob, sys
from PIL import Image, ImageFilter
sources = sorted(glob.glob(sys.argv[1] + "/*.jpg"))
for i in range(int(sys.argv[3])):
    img = Image.open(sources[(i // 4) % len(sources)]).convert("RGB").resize((4000, 3000), Image.BICUBIC)
    if i % 4:
        img = img.transform(img.size, Image.AFFINE, (1, 0, -6 * (i % 4), 0, 1, 0))
    if i % 5 == 4:
        img = img.filter(ImageFilter.GaussianBlur(4))
    exif = Image.Exif()
    exif[0x010F] = "Canon"
    exif[0x8769] = {0x9003: "2025:03:14 09:%02d:%02d" % (i // 60, i % 60), 0x9011: "+09:00"}
    img.save("%s/p%03d.jpg" % (sys.argv[2], i), quality=90, exif=exif)
PY
echo "photos: $count, $(du -sh "$work/photos" | cut -f1)"
t0=$(date +%s%N)
for f in "$work"/photos/*.jpg; do djpeg -scale 1/4 "$f" >/dev/null; done
peer=$(( ($(date +%s%N) - t0) / 1000000 ))
"$bin" "$work/photos" >"$work/ours.txt"
cat "$work/ours.txt"
ours=$(awk '$1 == "folder" { print $2 }' "$work/ours.txt")
echo "djpeg -scale 1/4: ${peer} ms  best_cut_folder analysis: ${ours} ms  ratio $(awk -v a="$ours" -v b="$peer" 'BEGIN{printf "%.2f", a/b}')"
echo "load: $(uptime)"
