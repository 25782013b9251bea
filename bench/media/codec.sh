#!/usr/bin/env bash
# The platform audio codec beside ffmpeg on 60 minutes of 44.1 kHz stereo (MINUTES to change):
# - read of an m4a (AAC 192 kb/s) and of a float32 CAF into memory, beside
#   `ffmpeg -i FILE -f f32le -y /dev/null` (the same decoding, samples thrown away);
# - write of the samples as m4a and as CAF, beside ffmpeg encoding the same raw float32 file;
# wall time of each and peak RSS, with RSS also against the decoded samples' size.
# Usage: bench/media/codec.sh [MINUTES]
set -euo pipefail
source "$(dirname "$0")/../support/common.sh"
minutes=${1:-60}
export CCACHE_BASEDIR="$root" CCACHE_NOHASHDIR=1
bench_build media_codec_bench
bin="$build/bench/media/media_codec_bench"

scratch_dir
seconds=$(( minutes * 60 ))
rate=44100
samples_mb=$(awk -v s="$seconds" -v r="$rate" 'BEGIN{printf "%.0f", s * r * 2 * 4 / 1048576}')
echo "load: $(uptime)"
echo "input: $minutes min, $rate Hz stereo; samples $samples_mb MiB as float32"

# Speech-like material: noise shaped by a slow tremolo, different on each side.
ffmpeg -v error -y -f lavfi -i "anoisesrc=d=$seconds:r=$rate:a=0.2:c=pink:s=1" -f lavfi \
  -i "anoisesrc=d=$seconds:r=$rate:a=0.2:c=pink:s=2" -filter_complex \
  "[0][1]amerge=inputs=2,tremolo=f=3:d=0.7" -f f32le "$work/talk.f32"
ffmpeg -v error -y -f f32le -ar $rate -ac 2 -i "$work/talk.f32" -c:a aac -b:a 192k "$work/talk.m4a"
ffmpeg -v error -y -f f32le -ar $rate -ac 2 -i "$work/talk.f32" -c:a pcm_f32le "$work/talk.caf"

# "<ms> <peak RSS MiB>" of a command, its output thrown away.
measure() {
  local t0 t1
  t0=$(date +%s%N)
  /usr/bin/time -f "%M" -o "$work/rss" "$@" >/dev/null
  t1=$(date +%s%N)
  echo "$(( (t1 - t0) / 1000000 )) $(( $(cat "$work/rss") / 1024 ))"
}
report() {
  local what=$1 ours=$2 ours_rss=$3 peer=$4 peer_rss=$5
  echo "$what: ours $ours ms, ${ours_rss} MiB  ffmpeg $peer ms, ${peer_rss} MiB  time ratio" \
       "$(awk -v a="$ours" -v b="$peer" 'BEGIN{printf "%.2f", a/b}')  RSS/samples" \
       "$(awk -v a="$ours_rss" -v b="$samples_mb" 'BEGIN{printf "%.2f", a/b}')"
}

for kind in m4a caf; do
  read -r ours ours_rss < <(measure "$bin" read "$work/talk.$kind")
  read -r peer peer_rss < <(measure ffmpeg -v error -i "$work/talk.$kind" -f f32le -y /dev/null)
  report "read $kind" "$ours" "$ours_rss" "$peer" "$peer_rss"
done

codec_of() { if [ "$1" = m4a ]; then echo "-c:a aac -b:a 192k"; else echo "-c:a pcm_f32le"; fi; }
for kind in m4a caf; do
  # Ours reports the write alone (the raw file is loaded first, untimed); RSS holds the samples.
  /usr/bin/time -f "%M" -o "$work/rss" "$bin" write "$work/talk.f32" $rate 2 "$work/ours.$kind" >"$work/ms"
  ours=$(cat "$work/ms") ours_rss=$(( $(cat "$work/rss") / 1024 ))
  # shellcheck disable=SC2046
  read -r peer peer_rss < <(measure ffmpeg -v error -y -f f32le -ar $rate -ac 2 -i "$work/talk.f32" \
                             $(codec_of "$kind") "$work/peer.$kind")
  report "write $kind" "$ours" "$ours_rss" "$peer" "$peer_rss"
done
