#!/usr/bin/env bash
# The audio engines beside their usual peers:
# - FFT and FFT.real beside FFTW (double, FFTW_MEASURE): ns per call and max error against a
#   long-double direct transform;
# - audio_clean on generated 48 kHz stereo noisy speech (1 and 10 minutes; 60 with --long) beside
#   sox (highpass 80, bandreject at 60 Hz and harmonics, noisered with a profile of the quietest
#   second, norm -1): times real time and peak memory, also as a multiple of the input and
#   output samples (4 bytes each);
# - audio_clean's SI-SDR on 60 s of speech-like voicing with pink noise and a 50 Hz hum, at
#   noise_reduction_db 12 (the default), 24 and 40, beside sox (highpass 80, with and without
#   band-rejects at the hum's harmonics, noisered with a profile of the leading pause at 0.21 and
#   0.5): SI-SDR of each output and its gain over the noisy input, and ours as a difference from
#   sox's best in the same run;
# - the stem_split modes and voice_check on the 1-minute file, hum_to_score beside aubionotes
#   on a 60 s melody, sound_make for an effect and 30 s of music.
# Usage: bench/audio/audio_bench.sh [--long]
set -euo pipefail
source "$(dirname "$0")/../support/common.sh"
minutes=(1 10)
[ "${1:-}" = --long ] && minutes=(1 10 60)
bench_build audio_bench
bin="$build/bench/audio/audio_bench"

scratch_dir

# Runs a command, its output into the file named first; prints "milliseconds peak_kb".
run_timed() {
    local out=$1 t0 t1
    shift
    t0=$(date +%s%N)
    /usr/bin/time -f "%M" -o "$work/time" "$@" >"$out" 2>"$out.err" || { cat "$out" "$out.err" >&2; return 1; }
    t1=$(date +%s%N)
    echo "$(( (t1 - t0) / 1000000 )) $(tail -1 "$work/time")"
}

echo "== FFT (ns per call; error: max |difference| from a long-double direct transform)"
"$bin" fft

echo
echo "== audio_clean beside sox, 48 kHz stereo"
printf '%-8s %-6s %10s %10s %10s %12s\n' minutes who seconds "x realtime" "peak MB" "x samples"
for m in "${minutes[@]}"; do
    in="$work/talk$m.wav"
    "$bin" gen $((m * 60)) "$in"
    samples=$((m * 60 * 48000 * 2))
    read -r ms kb < <(run_timed "$work/ours.txt" "$bin" call audio_clean "{\"input\":\"$in\",\"output\":\"$work/ours$m.wav\"}")
    read -r q < <("$bin" quietest "$in")
    t0=$(date +%s%N)
    sox "$in" -n trim "$q" 1 noiseprof "$work/profile"
    read -r sms skb < <(run_timed "$work/sox.txt" sox "$in" -b 32 -e floating-point "$work/sox$m.wav" highpass 80 \
        bandreject 60 8q bandreject 120 8q bandreject 180 8q bandreject 240 8q bandreject 300 8q \
        noisered "$work/profile" 0.3 norm -1)
    t1=$(date +%s%N)
    sms=$(( (t1 - t0) / 1000000 ))
    awk -v m="$m" -v ms="$ms" -v kb="$kb" -v sms="$sms" -v skb="$skb" -v n="$samples" 'BEGIN {
        s = m * 60;
        printf "%-8d %-6s %10.2f %10.1f %10.1f %12.2f\n", m, "yelto", ms / 1000, s / (ms / 1000), kb / 1024, kb * 1024 / (n * 8);
        printf "%-8d %-6s %10.2f %10.1f %10.1f %12.2f\n", m, "sox", sms / 1000, s / (sms / 1000), skb / 1024, skb * 1024 / (n * 8);
        printf "%-8d %-6s %10.2f\n", m, "ratio", ms / sms;
    }'
    rm -f "$work/ours$m.wav" "$work/sox$m.wav"
    [ "$m" -gt 1 ] && rm -f "$in"
done

echo
echo "== audio_clean SI-SDR beside sox noisered (60 s, 48 kHz mono, pink noise and a 50 Hz hum)"
"$bin" mix 60 "$work/speech.wav" "$work/noisy.wav"
noisy=$("$bin" sisdr "$work/speech.wav" "$work/noisy.wav")
printf '%-34s %10s %10s\n' who "SI-SDR dB" "gain dB"
printf '%-34s %10.2f %10s\n' "noisy input" "$noisy" -
best_sox=-1000
# The speech starts after a pause of at least 0.3 s: sox's profile is that pause.
sox "$work/noisy.wav" -n trim 0 0.3 noiseprof "$work/mix.profile"
notches="bandreject 50 8q bandreject 100 8q bandreject 150 8q bandreject 200 8q bandreject 250 8q"
for amount in 0.21 0.5; do
    for hum in plain notched; do
        # shellcheck disable=SC2086
        sox "$work/noisy.wav" -b 32 -e floating-point "$work/sox.wav" highpass 80 \
            $([ "$hum" = notched ] && echo "$notches") noisered "$work/mix.profile" "$amount"
        score=$("$bin" sisdr "$work/speech.wav" "$work/sox.wav")
        printf '%-34s %10.2f %10.2f\n' "sox noisered $amount ($hum)" "$score" \
            "$(awk -v a="$score" -v b="$noisy" 'BEGIN { print a - b }')"
        best_sox=$(awk -v a="$score" -v b="$best_sox" 'BEGIN { print (a > b) ? a : b }')
    done
done
for depth in 12 24 40; do
    "$bin" call audio_clean "{\"input\":\"$work/noisy.wav\",\"output\":\"$work/ours_$depth.wav\",\"noise_reduction_db\":$depth}" \
        >/dev/null 2>&1
    score=$("$bin" sisdr "$work/speech.wav" "$work/ours_$depth.wav")
    printf '%-34s %10.2f %10.2f\n' "yelto noise_reduction_db $depth" "$score" "$(awk -v a="$score" -v b="$noisy" 'BEGIN { print a - b }')"
    printf '%-34s %10.2f\n' "  minus sox's best" "$(awk -v a="$score" -v b="$best_sox" 'BEGIN { print a - b }')"
done

echo
echo "== other tools (1-minute stereo file; 60 s melody at 44.1 kHz)"
printf '%-28s %10s %10s %10s\n' call seconds "x realtime" "peak MB"
one="$work/talk1.wav"
row() {
    local what=$1 audio=$2 ms kb
    shift 2
    read -r ms kb < <(run_timed "$work/row.txt" "$@")
    awk -v w="$what" -v a="$audio" -v ms="$ms" -v kb="$kb" 'BEGIN {
        if (a > 0) printf "%-28s %10.2f %10.1f %10.1f\n", w, ms / 1000, a / (ms / 1000), kb / 1024;
        else printf "%-28s %10.2f %10s %10.1f\n", w, ms / 1000, "-", kb / 1024; }'
}
for mode in center hpss bands; do
    mkdir -p "$work/stems_$mode"
    row "stem_split $mode" 60 "$bin" call stem_split "{\"input\":\"$one\",\"mode\":\"$mode\",\"output_dir\":\"$work/stems_$mode\"}"
done
row "voice_check" 60 "$bin" call voice_check "{\"input\":\"$one\"}"
"$bin" melody 60 "$work/tune.wav"
row "hum_to_score" 60 "$bin" call hum_to_score "{\"input\":\"$work/tune.wav\"}"
row "aubionotes" 60 aubionotes -i "$work/tune.wav"
row "sound_make coin" 0 "$bin" call sound_make "{\"prompt\":\"coin\",\"output\":\"$work/coin.wav\"}"
row "sound_make 30 s music" 30 "$bin" call sound_make \
    "{\"prompt\":\"잔잔한 음악\",\"seconds\":30,\"midi\":true,\"output\":\"$work/calm.wav\"}"
