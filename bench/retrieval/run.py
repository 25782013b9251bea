"""Drives retrieval_bench and its peers; see run.sh."""
import os
import shutil
import subprocess
import sys
import tempfile
import time

import numpy as np

program = sys.argv[1]
files = int(sys.argv[2]) if len(sys.argv) > 2 else 50_000
passages = int(sys.argv[3]) if len(sys.argv) > 3 else 100_000
dims = int(sys.argv[4]) if len(sys.argv) > 4 else 1024


def best_of(action, runs=5):
    best = float("inf")
    for _ in range(runs):
        start = time.perf_counter()
        action()
        best = min(best, time.perf_counter() - start)
    return best * 1000


scratch = tempfile.mkdtemp(prefix="yelto-bench-")
try:
    tree = os.path.join(scratch, "tree")
    data = os.path.join(scratch, "data")
    for i in range(files):
        folder = os.path.join(tree, f"d{i // 500:03d}", f"s{(i // 50) % 10}")
        os.makedirs(folder, exist_ok=True)
        with open(os.path.join(folder, f"note{i}.md"), "w") as out:
            out.write(f"# 메모 {i}\n휴가 규정과 빌드 방법 {i}\n")
    first = subprocess.run([program, "index", tree, data], check=True, capture_output=True, text=True).stdout.split()
    print(f"reindex: first index of {files} files {float(first[0]):.0f} ms ({' '.join(first[1:])})")
    again = []

    def reindex():
        again.append(subprocess.run([program, "index", tree, data], check=True, capture_output=True, text=True).stdout)

    ours = best_of(reindex)
    peer = best_of(lambda: subprocess.run(["find", tree, "-printf", "%T@ %s %p\n"], check=True,
                                          stdout=subprocess.DEVNULL))
    inner = min(float(line.split()[0]) for line in again)
    print(f"reindex: unchanged {ours:.1f} ms per process ({inner:.1f} ms inside), find {peer:.1f} ms, "
          f"ratio {ours / peer:.2f} ({again[-1].split()[-1]})")

    rng = np.random.default_rng(7)
    vectors = rng.standard_normal((passages, dims), dtype=np.float32)
    query = rng.standard_normal(dims, dtype=np.float32)
    vector_file = os.path.join(scratch, "vectors.f32")
    query_file = os.path.join(scratch, "query.f32")
    vectors.astype("<f4").tofile(vector_file)
    query.astype("<f4").tofile(query_file)
    del vectors
    out = subprocess.run([program, "score", vector_file, query_file, str(passages), str(dims)], check=True,
                         capture_output=True, text=True).stdout.split()
    mapped = np.memmap(vector_file, dtype="<f4", mode="r", shape=(passages, dims))
    numpy_ms = best_of(lambda: mapped @ query)
    print(f"score: {passages} x {dims} in place {float(out[0]):.1f} ms, numpy {numpy_ms:.1f} ms, "
          f"ratio {float(out[0]) / numpy_ms:.2f} (checksums {float(out[1]):.4g} / {float((mapped @ query).sum()):.4g})")

    samples = {"ascii": "The quick brown fox jumps.\n\n# Heading\nline two\n",
               "hangul": "휴가 규정은 연 15일이다.\n\n# 제목\n둘째 줄\n",
               "mixed": "휴가 vacation 15일 days.\n\n# 제목 title\nline 둘\n"}
    for name, sample in samples.items():
        text = (sample * (2_000_000 // len(sample) + 1))[:2_000_000]
        path = os.path.join(scratch, f"{name}.txt")
        with open(path, "w") as out_file:
            out_file.write(text)
        ms, count = subprocess.run([program, "chunk", path], check=True, capture_output=True,
                                   text=True).stdout.split()
        print(f"chunk: 2,000,000 characters of {name}: {float(ms):.1f} ms, {count} chunks")
finally:
    shutil.rmtree(scratch, ignore_errors=True)
