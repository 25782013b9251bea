#!/usr/bin/env bash
# Video keyframes and PDF pages beside the programs that do the same by hand, on generated data:
# - Media::keyframes of 10 minutes of 1080p (a screen-recording-like picture: a title that
#   changes every 20 s and a small moving box, H.264 at 30 fps) at every 2 s, beside
#   `ffmpeg -i FILE -vf fps=1/2 -f null -` (decoding the whole file, which the sampler also does);
# - Media::pages of a 200-page text PDF (printed by chromium) at 144 dpi, beside `pdftoppm -r 144
#   -png` plus `pdftotext` of the same file, run one after the other.
# Usage: bench/media/frames.sh
set -euo pipefail
source "$(dirname "$0")/../support/common.sh"
export CCACHE_BASEDIR="$root" CCACHE_NOHASHDIR=1
bench_build media_frames_bench
bin="$build/bench/media/media_frames_bench"

scratch_dir
ms() { local t0 t1; t0=$(date +%s%N); "$@" >/dev/null 2>&1; t1=$(date +%s%N); echo $(( (t1 - t0) / 1000000 )); }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }

echo "load: $(uptime)"
echo "== keyframes of 10 min 1080p at every 2 s beside ffmpeg -vf fps=1/2 -f null -"
video="$work/screen.mp4"
ffmpeg -nostdin -v error -f lavfi -i "color=c=white:s=1920x1080:r=30:d=600" \
  -vf "drawtext=fontfile=/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf:fontsize=96:x=200:y=300:text='Slide %{eif\:floor(t/20)\:d}',drawbox=x='mod(t*120\,1700)':y=900:w=40:h=40:color=red:t=fill" \
  -c:v libx264 -preset veryfast -pix_fmt yuv420p "$video"
peer=$(ms ffmpeg -nostdin -v error -i "$video" -vf fps=1/2 -f null -)
read -r ours kept < <("$bin" keyframes "$video" 2 "$work/frames")
echo "keyframes: ${ours} ms (${kept} kept) · ffmpeg: ${peer} ms · ratio $(ratio "$ours" "$peer")"

echo "== pages of a 200-page PDF at 144 dpi beside pdftoppm + pdftotext"
/usr/bin/python3 - "$work/doc.html" <<'PY'
import sys
with open(sys.argv[1], "w") as f:
    f.write("<html><body style='font-size:18px'>")
    for i in range(200):
        brk = " style='page-break-before:always'" if i else ""
        f.write("<div%s><h1>Section %d</h1>" % (brk, i + 1))
        f.write("<p>" + "The quarterly figures for this section are listed below with notes. " * 12 + "</p></div>")
    f.write("</body></html>")
PY
HOME="$work" chromium --headless --no-sandbox --disable-gpu --no-pdf-header-footer \
  --print-to-pdf="$work/doc.pdf" "file://$work/doc.html" >/dev/null 2>&1
pages=$(pdfinfo "$work/doc.pdf" | awk '/^Pages:/ { print $2 }')
mkdir -p "$work/peer"
t0=$(date +%s%N)
pdftoppm -r 144 -png "$work/doc.pdf" "$work/peer/p" && pdftotext -enc UTF-8 "$work/doc.pdf" - >/dev/null
peer=$(( ($(date +%s%N) - t0) / 1000000 ))
read -r ours got < <("$bin" pages 144 "$work/doc.pdf")
echo "pages: ${ours} ms (${got} of ${pages} pages) · pdftoppm + pdftotext: ${peer} ms · ratio $(ratio "$ours" "$peer")"
echo "load: $(uptime)"
