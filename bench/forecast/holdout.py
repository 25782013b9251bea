# Held-out accuracy and band coverage on two generated series that behave like real ones: three
# years of daily temperatures (146 days held out) and 25 years of monthly CO2 (74 months held
# out). Each is forecast from the values before its tail; the peers are seasonal naive (last
# year's value) and, where installed, statsmodels' additive Holt-Winters with its prediction
# band from simulation.
# Usage: holdout.py FORECAST_BENCH SCRATCH_DIR
import datetime, json, math, os, random, subprocess, sys

bench, scratch = sys.argv[1], sys.argv[2]


def temperatures(seed):
    rng = random.Random(seed)
    weather, out = 0.0, []
    for t in range(3 * 365 + 146):
        weather = 0.7 * weather + rng.gauss(0, 2.5)
        out.append(12 + 10 * math.sin(2 * math.pi * (t - 100) / 365.25) + weather)
    return out


def co2(seed):
    rng = random.Random(seed)
    return [315 + 0.06 * t + 0.0002 * t * t + 3 * math.sin(2 * math.pi * (t % 12) / 12) + rng.gauss(0, 0.3)
            for t in range(300 + 74)]


def dates(unit, count):
    start = datetime.date(2000, 1, 1)
    if unit == "day":
        return [(start + datetime.timedelta(days=i)).isoformat() for i in range(count)]
    return ["%04d-%02d-01" % (2000 + i // 12, i % 12 + 1) for i in range(count)]


def statsmodels_points(known, period, tail):
    try:
        import warnings
        import numpy as np
        from statsmodels.tsa.holtwinters import ExponentialSmoothing
    except ImportError:
        return None
    warnings.simplefilter("ignore")
    fit = ExponentialSmoothing(np.array(known), trend="add", seasonal="add", seasonal_periods=period).fit()
    sims = fit.simulate(tail, repetitions=500, error="add")
    point = fit.forecast(tail)
    return [(point[j], np.quantile(sims[j], 0.025), np.quantile(sims[j], 0.975)) for j in range(tail)]


def score(values, known_count, points):
    tail = len(values) - known_count
    inside = sum(1 for j in range(tail) if points[j][1] <= values[known_count + j] <= points[j][2])
    mae = sum(abs(values[known_count + j] - points[j][0]) for j in range(tail)) / tail
    return mae, inside / tail


for name, unit, make, period, tail in (("daily temperature", "day", temperatures, 365, 146),
                                       ("monthly CO2", "month", co2, 12, 74)):
    for seed in (1, 2, 3):
        values = make(seed)
        known = len(values) - tail
        path = os.path.join(scratch, "%s-%d.csv" % (unit, seed))
        with open(path, "w") as out:
            out.write("date,value\n")
            for d, v in zip(dates(unit, known), values[:known]):
                out.write("%s,%.4f\n" % (d, v))
        ours = json.loads(subprocess.run([bench, path, str(tail), "--points"], check=True, capture_output=True,
                                         text=True).stdout)
        mae, cover = score(values, known, [(p["point"], p["lo95"], p["hi95"]) for p in ours["points"]])
        naive = sum(abs(values[known + j] - values[known + j - period * (1 + j // period)]) for j in range(tail)) / tail
        line = ("%s seed %d: ours %s season %d MAE %.3f, 95%% band covers %.0f%%; seasonal naive MAE %.3f (ratio %.2fx)"
                % (name, seed, ours["model"], ours["season"], mae, 100 * cover, naive, mae / naive))
        peer = statsmodels_points(values[:known], period, tail)
        if peer:
            pmae, pcover = score(values, known, peer)
            line += "; statsmodels MAE %.3f, covers %.0f%%" % (pmae, 100 * pcover)
        print(line)
