#!/usr/bin/env bash
# reconcile of 20,000 invoices against about 20,000 deposits (window 5 days, fee tolerance 1000)
# beside sqlite3 joining the same two CSVs on equal amount within the window (the floor of the
# one-to-one part): best of three wall-clock runs and the peak memory of each. Then receipts per
# second over 10,000 generated receipts and the time of one hostile 1 MiB line.
# Usage: bench/ledger/run.sh [invoices]   (default: 20000)
set -euo pipefail
source "$(dirname "$0")/../support/common.sh"
invoices=${1:-20000}

need_tool sqlite3 sqlite3
bench_build ledger_bench
bench=$build/bench/ledger/ledger_bench

scratch_dir scratch

python3 "$root/bench/ledger/gen.py" "$scratch/ledger.csv" "$scratch/bank.csv" "$invoices"
echo "== $(($(wc -l < "$scratch/ledger.csv") - 1)) invoices, $(($(wc -l < "$scratch/bank.csv") - 1)) deposits"
cat > "$scratch/join.sql" <<SQL
.mode csv
.import $scratch/ledger.csv ledger
.import $scratch/bank.csv bank
SELECT count(*) FROM ledger l JOIN bank b
  ON b.deposit = l.amount AND abs(julianday(b.date) - julianday(l.date)) <= 5;
SQL
read -r ys ym <<< "$(best_peak "$bench" reconcile "$scratch/ledger.csv" "$scratch/bank.csv")"
echo "reconcile: $(cat "$scratch/out")"
read -r ss sm <<< "$(best_peak sqlite3 -batch :memory: ".read $scratch/join.sql")"
echo "sqlite3 equal-amount pairs in the window: $(cat "$scratch/out")"
printf "reconcile  yelto %6.2fs %5d MB   sqlite3 %6.2fs %5d MB   ratio %.2fx\n" "$ys" "$ym" "$ss" "$sm" \
  "$(awk "BEGIN{print ($ss > 0) ? $ys / $ss : 0}")"
"$bench" receipts 10000
"$bench" hostile
