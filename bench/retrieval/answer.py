"""Drives answer_bench and its peers; see answer.sh."""
import os
import shutil
import subprocess
import sys
import tempfile
import time

program = sys.argv[1]


def best_of(action, runs=5):
    best = float("inf")
    for _ in range(runs):
        start = time.perf_counter()
        action()
        best = min(best, time.perf_counter() - start)
    return best * 1000


moment = ('{"source":"screen","time":2000000000,"label":"2026-01-01 09:00:00","app":"메모",'
          '"window":"회의록","text":"오늘 회의에서 배포 일정을 정했다."}')

scratch = tempfile.mkdtemp(prefix="yelto-bench-")
try:
    for count in (1000, 10000):
        index = os.path.join(scratch, f"index-{count}.json")
        subprocess.run([program, "make", index, str(count), "1024"], check=True)
        size = os.path.getsize(index) / 1e6
        peer_file = os.path.join(scratch, f"peer-{count}.json")
        shutil.copyfile(index, peer_file)

        def jq_add():
            with open(peer_file + ".new", "wb") as out:
                subprocess.run(["jq", "-c", "--argjson", "m", moment, ".moments += [$m]", peer_file], check=True,
                               stdout=out)
            os.replace(peer_file + ".new", peer_file)

        peer = best_of(jq_add)
        ours = best_of(lambda: subprocess.run([program, "add", index, "1"], check=True, capture_output=True))
        inner = float(subprocess.run([program, "add", index, "5"], check=True, capture_output=True,
                                     text=True).stdout)
        print(f"add: {count} moments ({size:.0f} MB) {ours:.1f} ms per process ({inner:.1f} ms inside), "
              f"jq {peer:.1f} ms, ratio {ours / peer:.2f}")

    tree = os.path.join(scratch, "tree")
    for i in range(5000):
        folder = os.path.join(tree, f"d{i // 250:02d}", f"s{(i // 25) % 10}")
        os.makedirs(folder, exist_ok=True)
        with open(os.path.join(folder, f"note{i}.md"), "w") as out:
            for j in range(12):
                out.write(f"# 메모 {i}-{j}\n휴가 규정은 연 15일이다. 빌드는 make deploy로 한다 {j}.\n"
                          f"The release notes mention vacation rules and build steps {i}.\n\n")
    question = "휴가 규정 build steps"
    out = subprocess.run([program, "hunt", tree, question], check=True, capture_output=True, text=True).stdout.split()
    words = question.split()
    pattern = "|".join(words)
    peer = best_of(lambda: subprocess.run(["rg", "-c", "-e", pattern, tree], check=True, stdout=subprocess.DEVNULL))
    print(f"hunt: 5,000 files, {out[1]} passages, {out[2]} picked: {float(out[0]):.1f} ms, rg -c {peer:.1f} ms, "
          f"ratio {float(out[0]) / peer:.2f}")
finally:
    shutil.rmtree(scratch, ignore_errors=True)
