#!/usr/bin/env bash
# The on-device transcriber beside pocketsphinx_continuous -infile on the same 16 kHz speech:
# goforward, numbers and something of pocketsphinx-testdata, each followed by a second of faint
# noise, repeated to 1, 10 and 60 minutes (the minutes as arguments). Wall time and peak memory
# (GNU time) of each; the transcriber reads a 16-bit WAV of the samples the peer reads raw.
# Usage: bench/media/transcribe.sh [minutes...]
set -euo pipefail
source "$(dirname "$0")/../support/common.sh"
export CCACHE_BASEDIR="$root" CCACHE_NOHASHDIR=1
bench_build transcribe_bench
bin="$build/bench/media/transcribe_bench"
data=/usr/share/pocketsphinx/test/data
minutes=("$@")
[ ${#minutes[@]} -eq 0 ] && minutes=(1 10 60)

scratch_dir
peak() { awk -F': ' '/Maximum resident set size/ { printf "%.0f", $2 / 1024 }' "$1"; }

echo "== transcription beside pocketsphinx_continuous -infile ($(uptime | sed 's/.*load/load/'))"
for m in "${minutes[@]}"; do
  /usr/bin/python3 - "$work/speech$m" "$m" "$data" <<'PY'
import random, struct, sys, wave
out, minutes, data = sys.argv[1], int(sys.argv[2]), sys.argv[3]
clips = [open(f"{data}/{n}.raw", "rb").read() for n in ("goforward", "numbers", "something")]
random.seed(5)
want = minutes * 60 * 16000 * 2
body = bytearray()
i = 0
while len(body) < want:
    body += clips[i % 3]
    body += struct.pack("<16000h", *(random.randint(-3, 3) for _ in range(16000)))
    i += 1
body = bytes(body[:want])
open(out + ".raw", "wb").write(body)
with wave.open(out + ".wav", "wb") as w:
    w.setnchannels(1); w.setsampwidth(2); w.setframerate(16000); w.writeframes(body)
PY
  # Alternating runs on a shared machine: the faster of each.
  ours="" peer=""
  for _ in $(seq "${REPEAT:-2}"); do
    /usr/bin/time -v -o "$work/ours.time" "$bin" "$work/speech$m.wav" en-US >"$work/ours.out"
    read -r ms segments words <"$work/ours.out"
    if [ -z "$ours" ] || [ "$ms" -lt "$ours" ]; then ours=$ms; fi
    t0=$(date +%s%N)
    /usr/bin/time -v -o "$work/peer.time" pocketsphinx_continuous -infile "$work/speech$m.raw" -time yes \
      -logfn /dev/null >"$work/peer.out"
    ms=$(( ($(date +%s%N) - t0) / 1000000 ))
    if [ -z "$peer" ] || [ "$ms" -lt "$peer" ]; then peer=$ms; fi
  done
  peerWords=$(awk 'NF == 4 && $2 ~ /^[0-9]+\.[0-9]+$/ && $1 !~ /^(<s>|<\/s>|<sil>|\[.*\])$/' "$work/peer.out" | wc -l)
  echo "${m} min  ours ${ours} ms, $(peak "$work/ours.time") MB, $segments segments, $words words  |" \
       "peer ${peer} ms, $(peak "$work/peer.time") MB, $peerWords words  |" \
       "time ratio $(awk -v a="$ours" -v b="$peer" 'BEGIN{printf "%.2f", a/b}')"
done
