#!/usr/bin/env bash
# table_convert and table_profile beside miller (mlr) on generated 30 MB and 200 MB sales CSVs:
# csv to json, a group-by sum, a descending sort and the profile; best of three wall-clock runs
# and the peak memory of each, and the group-by sums of both compared.
# Usage: bench/table/run.sh [sizes in MB...]   (default: 30 200)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$root/build/bench
sizes=("$@")
[ ${#sizes[@]} -gt 0 ] || sizes=(30 200)

if ! command -v mlr >/dev/null; then
  echo "installing miller..." >&2
  if [ "$(id -u)" -eq 0 ]; then apt-get install -y miller >&2; else sudo apt-get install -y miller >&2; fi
fi
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DYELTO_BENCH=ON -DYELTO_TESTS=OFF >/dev/null
cmake --build "$build" --target table_bench >/dev/null
bench=$build/bench/table/table_bench

scratch=$(mktemp -d "${TMPDIR:-/tmp}/yelto-table-bench.XXXXXX")
trap 'rm -rf "$scratch"' EXIT

# best SECONDS and PEAK-MB of three runs of a command whose output goes to $scratch/out
best() {
  local best_s="" best_kb=0
  for _ in 1 2 3; do
    /usr/bin/time -f "%e %M" -o "$scratch/time" "$@" > "$scratch/out"
    read -r s kb < "$scratch/time"
    if [ -z "$best_s" ] || awk "BEGIN{exit !($s < $best_s)}"; then best_s=$s; fi
    [ "$kb" -gt "$best_kb" ] && best_kb=$kb
  done
  echo "$best_s $((best_kb / 1024))"
}

row() {  # name, then yelto's and miller's "seconds megabytes"
  read -r ys ym <<< "$2"
  read -r ms mm <<< "$3"
  printf "%-18s yelto %7.2fs %6d MB   mlr %7.2fs %6d MB   ratio %.2fx\n" "$1" "$ys" "$ym" "$ms" "$mm" \
    "$(awk "BEGIN{print ($ms > 0) ? $ys / $ms : 0}")"
}

group='[{"op":"groupBy","by":"region","aggregates":[{"fn":"sum","column":"amount","as":"amount_sum"}]}]'
sort='[{"op":"sort","column":"amount","descending":true}]'
echo "miller: $(mlr --version)"
for mb in "${sizes[@]}"; do
  csv=$scratch/sales-$mb.csv
  python3 "$root/bench/table/gen.py" "$csv" "$mb"
  echo "== $(du -m "$csv" | cut -f1) MB, $(($(wc -l < "$csv") - 1)) rows"
  row "csv to json" "$(best "$bench" convert "$csv" json)" "$(best mlr --icsv --ojson cat "$csv")"
  row "group-by sum" "$(best "$bench" convert "$csv" csv "$group")" \
    "$(best mlr --icsv --ocsv stats1 -a sum -f amount -g region "$csv")"
  "$bench" convert "$csv" csv "$group" | tail -n +2 | sort > "$scratch/ours"
  mlr --icsv --ocsv --headerless-csv-output stats1 -a sum -f amount -g region "$csv" | sort > "$scratch/theirs"
  if cmp -s "$scratch/ours" "$scratch/theirs"; then echo "group-by sums: same as mlr"; else
    echo "group-by sums DIFFER:"; diff "$scratch/ours" "$scratch/theirs" | head; fi
  row "sort -nr amount" "$(best "$bench" convert "$csv" csv "$sort")" "$(best mlr --icsv --ocsv sort -nr amount "$csv")"
  row "profile" "$(best "$bench" profile "$csv")" "$(best mlr --icsv --opprint summary "$csv")"
  rm -f "$csv"
done
