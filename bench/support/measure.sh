# Sourced by the benchmark scripts; needs $work (a scratch folder).
# measure LABEL COMMAND...: the best wall seconds of RUNS runs (default 3) and the peak memory of
# that run, with the first line of the command's output; the seconds go to $work/last.LABEL.
measure() {
  local label=$1; shift
  local best="" mem=""
  for _ in $(seq "${RUNS:-3}"); do
    /usr/bin/time -o "$work/time" -f "%e %M" "$@" >"$work/out.$label" 2>/dev/null || { cat "$work/out.$label" >&2; exit 1; }
    read -r secs kb < <(tail -1 "$work/time")
    if [ -z "$best" ] || awk "BEGIN{exit !($secs < $best)}"; then best=$secs; mem=$kb; fi
  done
  printf '  %-18s %7.2f s  %6d MiB peak   %s\n' "$label" "$best" "$((mem / 1024))" "$(head -c 90 "$work/out.$label" | head -1)"
  echo "$best" >"$work/last.$label"
}
