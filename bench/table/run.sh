#!/usr/bin/env bash
# table_convert and table_profile beside miller (mlr) on generated 30 MB and 200 MB sales CSVs:
# csv to json, a group-by sum, a descending sort and the profile; best of three wall-clock runs
# and the peak memory of each, and the group-by sums of both compared. Then table_ask "서울 매출 합계"
# end to end (one tools/call to `yelto mcp`) on 600k rows with Korean headers, beside miller's
# filter and sum, and the two sums compared.
# Then table_convert to JSON over MCP on 600k rows beside miller's cat and head.
# Then table_profile's growth from 10 MB to 100 MB beside miller's summary (goal: at most x11).
# Then the text decoder's share of table_profile on a UTF-8 file (target under 5 %).
# Last, table_ask's answers beside SQLite's on generated weather, car and order tables
# (ask_accuracy.py): the exact-answer count and the refusals.
# Usage: bench/table/run.sh [sizes in MB...]   (default: 30 200)
set -euo pipefail
source "$(dirname "$0")/../support/common.sh"
sizes=("$@")
[ ${#sizes[@]} -gt 0 ] || sizes=(30 200)

need_tool mlr miller
bench_build table_bench decode_share_bench yelto
bench=$build/bench/table/table_bench
yelto=$build/yelto

scratch_dir scratch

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
  row "csv to json" "$(best_peak "$bench" convert "$csv" json)" "$(best_peak mlr --icsv --ojson cat "$csv")"
  row "group-by sum" "$(best_peak "$bench" convert "$csv" csv "$group")" \
    "$(best_peak mlr --icsv --ocsv stats1 -a sum -f amount -g region "$csv")"
  "$bench" convert "$csv" csv "$group" | tail -n +2 | sort > "$scratch/ours"
  mlr --icsv --ocsv --headerless-csv-output stats1 -a sum -f amount -g region "$csv" | sort > "$scratch/theirs"
  if cmp -s "$scratch/ours" "$scratch/theirs"; then echo "group-by sums: same as mlr"; else
    echo "group-by sums DIFFER:"; diff "$scratch/ours" "$scratch/theirs" | head; fi
  row "sort -nr amount" "$(best_peak "$bench" convert "$csv" csv "$sort")" "$(best_peak mlr --icsv --ocsv sort -nr amount "$csv")"
  row "profile" "$(best_peak "$bench" profile "$csv")" "$(best_peak mlr --icsv --opprint summary "$csv")"
  rm -f "$csv"
done

# table_convert to JSON end to end (one tools/call to `yelto mcp`) on 600k rows beside miller.
# The reply is capped, so yelto reads and counts every row but writes only the leading ones that
# fit; miller's "cat" writes them all and its "head" the same leading rows as yelto.
python3 "$root/bench/table/gen.py" "$scratch/convert-all.csv" 45
head -n 600001 "$scratch/convert-all.csv" > "$scratch/convert.csv"
rm -f "$scratch/convert-all.csv"
printf '{"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"table_convert","arguments":{"path":"%s","to":"json"}}}\n' \
  "$scratch/convert.csv" > "$scratch/convert.jsonl"
printf '#!/bin/sh\nYELTO_DATA_DIR="%s/data" exec "%s" mcp --no-warmup < "%s/convert.jsonl"\n' "$scratch" "$yelto" "$scratch" \
  > "$scratch/convert.sh"
chmod +x "$scratch/convert.sh"
kept=$("$scratch/convert.sh" | python3 -c 'import json,re,sys; r=json.loads(sys.stdin.readline())["result"]; print(re.search(r"처음 (\d+)행", r["structuredContent"]["notes"][0]).group(1))')
echo "== table_convert over MCP: $(($(wc -l < "$scratch/convert.csv") - 1)) rows read, $kept written (reply cap); load $(cut -d' ' -f1-3 /proc/loadavg)"
mcp_convert=$(best_peak "$scratch/convert.sh")
row "mcp csv to json" "$mcp_convert" "$(best_peak mlr --icsv --ojson cat "$scratch/convert.csv")"
row "  (mlr head rows)" "$mcp_convert" "$(best_peak mlr --icsv --ojson head -n "$kept" "$scratch/convert.csv")"
rm -f "$scratch/convert.csv"

# table_ask end to end beside miller, on 600k rows with the headers in Korean.
csv=$scratch/ask.csv
python3 "$root/bench/table/gen.py" "$scratch/ask-en.csv" 40
awk 'NR == 1 { print "id,날짜,지역,제품,수량,매출,메모"; next } NR <= 600001' "$scratch/ask-en.csv" > "$csv"
rm -f "$scratch/ask-en.csv"
echo "== table_ask: $(($(wc -l < "$csv") - 1)) rows"
printf '{"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"table_ask","arguments":{"path":"%s","question":"서울 매출 합계","format":"json"}}}\n' \
  "$csv" > "$scratch/ask.jsonl"
printf '#!/bin/sh\nYELTO_DATA_DIR="%s/data" exec "%s" mcp --no-warmup < "%s/ask.jsonl"\n' "$scratch" "$yelto" "$scratch" \
  > "$scratch/ask.sh"
chmod +x "$scratch/ask.sh"
ask() { "$scratch/ask.sh"; }
row "table_ask sum" "$(best_peak "$scratch/ask.sh")" "$(best_peak mlr --icsv --ojson filter '$지역 == "서울"' then stats1 -a sum -f 매출 "$csv")"
ours=$(ask | python3 -c 'import json,sys; print(json.loads(sys.stdin.readline())["result"]["structuredContent"]["result"]["rows"][0][0])')
theirs=$(mlr --icsv --ojson filter '$지역 == "서울"' then stats1 -a sum -f 매출 "$csv" | python3 -c 'import json,sys; print(int(json.load(sys.stdin)[0]["매출_sum"]))')
if [ "$ours" = "$theirs" ]; then echo "table_ask sum: same as mlr ($ours)"; else echo "table_ask sum DIFFERS: $ours vs $theirs"; fi

# table_profile's growth: ten times the rows should take at most about ten times as long (goal
# x11), beside miller's summary on the same files.
python3 "$root/bench/table/gen.py" "$scratch/grow-100.csv" 100
head -c 10000000 "$scratch/grow-100.csv" | sed '$d' > "$scratch/grow-10.csv"
read -r p10 _ <<< "$(best_peak "$bench" profile "$scratch/grow-10.csv")"
read -r p100 _ <<< "$(best_peak "$bench" profile "$scratch/grow-100.csv")"
read -r m10 _ <<< "$(best_peak mlr --icsv --opprint summary "$scratch/grow-10.csv")"
read -r m100 _ <<< "$(best_peak mlr --icsv --opprint summary "$scratch/grow-100.csv")"
printf "profile growth for ten times the rows: yelto %.2fs -> %.2fs (x%.1f, goal x11)   mlr summary %.2fs -> %.2fs (x%.1f)\n" \
  "$p10" "$p100" "$(awk "BEGIN{print $p100 / $p10}")" "$m10" "$m100" "$(awk "BEGIN{print $m100 / $m10}")"
rm -f "$scratch/grow-10.csv" "$scratch/grow-100.csv"

echo "== text decoding inside table_profile"
"$build/bench/table/decode_share_bench" 30 || echo "decoding step OVER its 5 % share"

echo "== table_ask answers beside sqlite3"
python3 "$root/bench/table/ask_accuracy.py" "$yelto"
