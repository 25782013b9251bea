#!/usr/bin/env bash
# video_autocut's export (Media::exportCut, ffprobe included) beside ffmpeg run by hand with the
# same filter script and encoder settings, on a generated 5-minute 1280x720 clip with sound: 30
# kept ranges of 7 s out of every 10 s. Prints both wall times and their ratio (goal <= 1.05).
# Usage: bench/media/autocut.sh
set -euo pipefail
source "$(dirname "$0")/../support/common.sh"
export CCACHE_BASEDIR="$root" CCACHE_NOHASHDIR=1
bench_build autocut_bench
bin="$build/bench/media/autocut_bench"

scratch_dir
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }

echo "load: $(uptime)"
src="$work/talk.mp4"
ffmpeg -nostdin -v error -f lavfi -i "testsrc2=s=1280x720:r=30:d=300" -f lavfi -i "sine=f=440:d=300" \
  -c:v libx264 -preset veryfast -pix_fmt yuv420p -c:a aac -shortest "$src"
ranges=()
for i in $(seq 0 29); do ranges+=("$((i * 10)).5" "$((i * 10 + 7)).5"); done
"$bin" filter 300 "${ranges[@]}" >"$work/cut.filter"

echo "== export of 30 ranges (210 s) from 5 min 720p beside ffmpeg with the same filter script"
t0=$(date +%s%N)
ffmpeg -nostdin -hide_banner -loglevel error -protocol_whitelist file,pipe -i "file:$src" \
  -filter_complex_script "$work/cut.filter" -map "[v]" -c:v libx264 -crf 18 -pix_fmt yuv420p \
  -map "[a]" -c:a aac -b:a 192k -movflags +faststart -f mp4 -y "file:$work/peer.mp4"
peer=$(( ($(date +%s%N) - t0) / 1000000 ))
ours=$("$bin" export "$src" "$work/ours.mp4" "${ranges[@]}")
echo "video_autocut export: ${ours} ms · ffmpeg: ${peer} ms · ratio $(ratio "$ours" "$peer")"
