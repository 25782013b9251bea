#!/usr/bin/env bash
# redact_media's video road (MediaRedactor::redactVideo: sampling every 0.5 s, decoding, filling,
# H.264 by libx264 veryfast) on a generated 60 s 1920x1080 30 fps clip with fixed boxes, beside
# ffmpeg drawing the same boxes with drawbox and encoding with libx264 -preset veryfast, run
# back to back RUNS times (default 3). Prints each pair and its ratio (goal <= 1.5). The
# recogniser, rules and face detector are timed apart, per sample, on real frames.
# Usage: bench/media/redact_media.sh [RUNS]
set -euo pipefail
source "$(dirname "$0")/../support/common.sh"
runs=${1:-3}
export CCACHE_BASEDIR="$root" CCACHE_NOHASHDIR=1
bench_build redact_media_bench
bin="$build/bench/media/redact_media_bench"

scratch_dir
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }

src="$work/screen.mp4"
ffmpeg -nostdin -v error -f lavfi -i "testsrc2=s=1920x1080:r=30:d=60" -c:v libx264 -preset veryfast \
  -pix_fmt yuv420p "$src"
filter=$("$bin" drawbox)

echo "== 60 s of 1080p30 with 2 boxes: redactVideo beside ffmpeg drawbox + libx264 veryfast"
for run in $(seq 1 "$runs"); do
  echo "load: $(uptime)"
  t0=$(date +%s%N)
  ffmpeg -nostdin -hide_banner -loglevel error -i "$src" -vf "$filter" -c:v libx264 -preset veryfast \
    -pix_fmt yuv420p -an -f mov -y "$work/peer.mov"
  peer=$(( ($(date +%s%N) - t0) / 1000000 ))
  read -r ours frames samples < <("$bin" video "$src" "$work/ours.mov")
  echo "run $run: redactVideo ${ours} ms (${frames} frames, ${samples} samples) · ffmpeg ${peer} ms · ratio $(ratio "$ours" "$peer")"
done

echo "== examination of one sample (OCR ko+en, rules, faces) on 1080p frames"
echo "load: $(uptime)"
per=$("$bin" ocr "$src" 5)
echo "per sample: ${per} ms · 121 samples of 60 s: $(( per * 121 / 1000 )) s"
