#!/usr/bin/env bash
# forecast beside statsmodels' ExponentialSmoothing(trend="add", seasonal="add",
# seasonal_periods=7).fit() on a generated daily series with a weekly pattern: best of three
# runs of each, ours timing the whole reading, seven-model selection and forecast, statsmodels
# timing fit() alone; peak memory of each and the first forecast points side by side.
# Then held-out accuracy and 95 % band coverage on a daily-temperature-like and a monthly-CO2-like
# series against seasonal naive and statsmodels (holdout.py).
# Usage: bench/forecast/run.sh [DAYS]   (default: 100000)
set -euo pipefail
source "$(dirname "$0")/../support/common.sh"
here=$root/bench/forecast
days=${1:-100000}

if ! /usr/bin/python3 -c "import statsmodels" 2>/dev/null; then
  echo "installing python3-statsmodels..." >&2
  if [ "$(id -u)" -eq 0 ]; then apt-get install -y python3-statsmodels >&2; else sudo apt-get install -y python3-statsmodels >&2; fi
fi
bench_build forecast_bench
bench=$build/bench/forecast/forecast_bench

scratch_dir scratch
python3 "$here/gen.py" "$scratch/series.csv" "$days"
for _ in 1 2 3; do "$bench" "$scratch/series.csv" 12 >> "$scratch/ours"; done
for _ in 1 2 3; do /usr/bin/python3 "$here/peer.py" "$scratch/series.csv" 12 >> "$scratch/peer"; done
python3 - "$scratch/ours" "$scratch/peer" "$days" <<'PY'
import json, sys
ours = [json.loads(l) for l in open(sys.argv[1])]
peer = [json.loads(l) for l in open(sys.argv[2])]
a = min(r["seconds"] for r in ours); b = min(r["seconds"] for r in peer)
print("%s days, weekly pattern" % sys.argv[3])
print("ours:        %.3fs, peak RSS %d MB, model %s, season %d, first point %.3f"
      % (a, max(r["peak_rss_kb"] for r in ours) // 1024, ours[0]["model"], ours[0]["season"], ours[0]["first_point"]))
print("statsmodels: %.3fs, peak RSS %d MB, first point %.3f"
      % (b, max(r["peak_rss_kb"] for r in peer) // 1024, peer[0]["first_point"]))
print("ratio %.3fx (goal <= 1x)" % (a / b))
PY
/usr/bin/python3 "$here/holdout.py" "$bench" "$scratch"
