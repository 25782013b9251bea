#!/usr/bin/env bash
# case_timeline's local work (read, statement lines, sort, fallbacks, groups) over a generated
# 1,000,000-line chat export of about 60 MB in the usual export forms, nobody speaking twice about
# one day (so no pair calls), beside `grep -c -P` with the statement pattern on the same file.
# Best of three runs each. Usage: bench/evidence/timeline.sh
set -euo pipefail
source "$(dirname "$0")/../support/common.sh"
bench_build timeline_bench
bin="$build/bench/evidence/timeline_bench"

scratch_dir

/usr/bin/python3 "$root/bench/evidence/timeline_export.py" "$work/chat.txt"
echo "export: $(wc -l < "$work/chat.txt") lines, $(du -m "$work/chat.txt" | cut -f1) MB"

pattern='^\s*\[?(\d{4})\s*(?:[-./]|년)\s*(\d{1,2})\s*(?:[-./]|월)\s*(\d{1,2})\s*일?\.?(?:\s*,?\s*(오전|오후|AM|PM)?\s*(\d{1,2}):(\d{2})(?::\d{2})?)?\]?\s*,?\s*\[?([^:\]\n]{1,30}?)\]?\s*(?:\([^)]{1,10}\))?\s*:\s*(.*)$'
best=""
for _ in 1 2 3; do
    start=$(date +%s.%N)
    count=$(LC_ALL=C.UTF-8 grep -c -P "$pattern" "$work/chat.txt")
    end=$(date +%s.%N)
    t=$(echo "$end - $start" | bc -l)
    if [ -z "$best" ] || [ "$(echo "$t < $best" | bc -l)" = 1 ]; then best=$t; fi
done
ours=$("$bin" "$work/chat.txt" 3 2>"$work/ours.err")

printf 'case_timeline local work  %9.3f s   (%s)\n' "$ours" "$(cat "$work/ours.err")"
printf 'grep -c -P                %9.3f s   (%s statement lines)\n' "$best" "$count"
printf 'ratio                     %9.2f   (goal within 4)\n' "$(echo "$ours / $best" | bc -l)"
