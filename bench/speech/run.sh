#!/usr/bin/env bash
# Subtitle parse plus render of a 100,000-cue SRT and VTT beside python3-srt (srt.parse and
# srt.compose) and python3-webvtt on the same files (best of five each), then the engine
# benchmarks on 3-hour inputs and ten times that.
set -euo pipefail
source "$(dirname "$0")/../support/common.sh"
bench_build speech_bench
bench=$build/bench/speech/speech_bench
scratch_dir scratch

/usr/bin/python3 - "$scratch" <<'PY'
import sys
out = sys.argv[1]
def ts(s, sep):
    ms = round(s * 1000)
    return "%02d:%02d:%02d%s%03d" % (ms // 3600000, ms // 60000 % 60, ms // 1000 % 60, sep, ms % 1000)
for name, sep, head in (("cues.srt", ",", ""), ("cues.vtt", ".", "WEBVTT\n\n")):
    blocks = ["%d\n%s --> %s\n안녕하세요 여러분\nsecond line %d\n" % (i + 1, ts(i * 2, sep), ts(i * 2 + 1.5, sep), i)
              for i in range(100000)]
    open(f"{out}/{name}", "w").write(head + "\n".join(blocks))
PY

peer=$(/usr/bin/python3 - "$scratch/cues.srt" <<'PY'
import srt, sys, time
text = open(sys.argv[1]).read()
best = min((lambda t0: (srt.compose(list(srt.parse(text))), time.perf_counter() - t0)[1])(time.perf_counter()) for _ in range(5))
print("%.4f" % best)
PY
)
vttpeer=$(/usr/bin/python3 - "$scratch/cues.vtt" <<'PY'
import io, sys, time, webvtt
text = open(sys.argv[1]).read()
def once():
    t0 = time.perf_counter()
    v = webvtt.read_buffer(io.StringIO(text))
    out = io.StringIO(); v.write(out)
    return time.perf_counter() - t0
print("%.4f" % min(once() for _ in range(5)))
PY
)
ours=$("$bench" --file "$scratch/cues.srt" | cut -d' ' -f1)
oursvtt=$("$bench" --file "$scratch/cues.vtt" | cut -d' ' -f1)
awk -v o="$ours" -v p="$peer" 'BEGIN { printf "SRT 100k cues parse+render: yelto %.3f s, python3-srt %.3f s (%.1fx)\n", o, p, p / o }'
awk -v o="$oursvtt" -v p="$vttpeer" 'BEGIN { printf "VTT 100k cues parse+render: yelto %.3f s, python3-webvtt %.3f s (%.1fx)\n", o, p, p / o }'
"$bench" --benchmark_filter='Build|Live|Talk|VideoCut'
