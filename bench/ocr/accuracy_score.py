#!/usr/bin/python3
"""Scores the accuracy benchmark's readings (see accuracy.sh) and prints its table and goals."""
import os
import sys

READERS = ["yelto", "psm3", "psm6"]


def fold(text):
    return " ".join(text.split())


def distance(a, b):
    row = list(range(len(b) + 1))
    for i, ca in enumerate(a, 1):
        prev, row[0] = row[0], i
        for j, cb in enumerate(b, 1):
            cur = row[j]
            row[j] = min(row[j] + 1, row[j - 1] + 1, prev + (ca != cb))
            prev = cur
    return row[-1]


def best_stretch(line, ref):
    """The edit distance from line to the closest stretch of ref (free start and end in ref)."""
    row = [0] * (len(ref) + 1)
    for i, ca in enumerate(line, 1):
        prev, row[0] = row[0], i
        for j, cb in enumerate(ref, 1):
            cur = row[j]
            row[j] = min(row[j] + 1, row[j - 1] + 1, prev + (ca != cb))
            prev = cur
    return min(row)


def phantoms(lines, ref):
    count = 0
    for line in lines:
        line = fold(line)
        if line and best_stretch(line, ref) > len(line) / 2:
            count += 1
    return count


def main():
    work = sys.argv[1]
    with_baseline = "--baseline" in sys.argv
    times = {}
    for row in open(os.path.join(work, "times.tsv"), encoding="utf-8"):
        name, *ms = row.split()
        times[name] = [int(m) for m in ms]
    header = f"{'page':22} {'yelto CER':>9} {'ph':>3} {'psm3 CER':>9} {'ph':>3} {'psm6 CER':>9} {'ph':>3} " \
             f"{'yelto ms':>8} {'psm3 ms':>8} {'psm6 ms':>8}" + (f" {'base ms':>8}" if with_baseline else "")
    print(header)
    failures = []
    totals = [0, 0, 0, 0]
    for name in sorted(times):
        ref = fold(open(os.path.join(work, name + ".txt"), encoding="utf-8").read())
        cells = []
        rates = {}
        for reader in READERS:
            lines = open(os.path.join(work, f"{name}.{reader}.txt"), encoding="utf-8").read().splitlines()
            rate = distance(fold(" ".join(lines)), ref) / len(ref)
            ph = phantoms(lines, ref)
            rates[reader] = (rate, ph)
            cells.append(f"{rate * 100:8.2f}% {ph:3d}")
        ms = times[name]
        line = f"{name:22} {' '.join(cells)} {ms[0]:8d} {ms[1]:8d} {ms[2]:8d}"
        if with_baseline:
            line += f" {ms[3]:8d}"
        print(line)
        for i in range(4):
            totals[i] += ms[i]
        size = int(name.split("-")[1])
        ours, ph = rates["yelto"]
        goal = 0.03 if size < 14 else 0.01
        if ph:
            failures.append(f"{name}: {ph} phantom line(s)")
        if ours > goal + 1e-9:
            failures.append(f"{name}: character error rate {ours * 100:.2f}% above {goal * 100:.0f}%")
        if name.startswith("order-15-") and ours > 0:
            failures.append(f"{name}: not read exactly ({ours * 100:.2f}% character error)")
        best_cli = min(rates["psm3"][0], rates["psm6"][0])
        if ours > best_cli + 1e-9:
            failures.append(f"{name}: {ours * 100:.2f}% worse than the CLI's {best_cli * 100:.2f}%")
    n = len(times)
    print(f"time per page: yelto {totals[0] / n:.0f} ms, psm3 {totals[1] / n:.0f} ms, psm6 {totals[2] / n:.0f} ms"
          + (f", baseline {totals[3] / n:.0f} ms, ratio {totals[0] / totals[3]:.2f}x" if with_baseline else ""))
    if with_baseline and totals[0] > 1.5 * totals[3]:
        failures.append(f"time per page {totals[0] / totals[3]:.2f}x the baseline's, above 1.5x")
    if failures:
        print("goals missed:")
        for f in failures:
            print("  " + f)
        sys.exit(1)
    print("every goal met")


if __name__ == "__main__":
    main()
