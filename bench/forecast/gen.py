# Writes a CSV of DAYS consecutive days from 1900-01-01: a slow trend, a weekly pattern and noise.
import datetime, random, sys

path, days = sys.argv[1], int(sys.argv[2])
random.seed(7)
week = [10, 12, 11, 13, 20, 30, 5]
start = datetime.date(1900, 1, 1)
with open(path, "w") as out:
    out.write("date,qty\n")
    for t in range(days):
        value = 100 + 0.001 * t + week[t % 7] + random.gauss(0, 2)
        out.write("%s,%.3f\n" % ((start + datetime.timedelta(days=t)).isoformat(), value))
