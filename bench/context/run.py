"""Drives bench/context/run.sh: generates the inputs, runs yelto and the peers, prints figures."""
import http.server, json, os, random, re, shutil, statistics, subprocess, sys, tempfile, threading, time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import prompt

yelto, slim_bench = sys.argv[1], sys.argv[2]
mb = int(sys.argv[3]) if len(sys.argv) > 3 else 20
calls = int(sys.argv[4]) if len(sys.argv) > 4 else 200
work = tempfile.mkdtemp(prefix="yelto-bench-")
env = dict(os.environ, YELTO_DATA_DIR=os.path.join(work, "data"), YELTO_GPU="0")


def best(command, runs=5, **kw):
    times = []
    for _ in range(runs):
        start = time.perf_counter()
        subprocess.run(command, check=True, **kw)
        times.append(time.perf_counter() - start)
    return min(times)


def mixed_text(size):
    rng = random.Random(7)
    paragraphs = [" ".join(rng.choice(["the", "cache", "server", "request", "token", "model", "값", "요청"])
                           for _ in range(40)) for _ in range(30)]
    parts, total = [], 0
    while total < size:
        kind = rng.random()
        if kind < 0.55:
            piece = "".join(f"2024-05-01T12:{rng.randrange(60):02d}:{rng.randrange(60):02d}Z INFO [w-{rng.randrange(8)}] "
                            f"request {rng.randrange(10**6)} done in {rng.randrange(900)}ms\n" for _ in range(50))
        elif kind < 0.75:
            doc = {"id": rng.randrange(10**6), "items": [rng.randrange(100) for _ in range(12)],
                   "user": {"name": "kim", "tags": ["a", "b", "c", "d", "e", "f", "g"]}}
            piece = json.dumps(doc, indent=2) + "\n\n"
        elif kind < 0.85:
            blob = "".join(rng.choice("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/")
                           for _ in range(rng.randrange(300, 4000)))
            piece = "payload: " + ("data:image/png;base64," if rng.random() < 0.5 else "") + blob + "\n"
        else:
            piece = rng.choice(paragraphs) + "\n" + rng.choice(paragraphs) + "\n\n"
        parts.append(piece)
        total += len(piece.encode())
    return "".join(parts)


def bench_slim():
    path = os.path.join(work, "mix.txt")
    with open(path, "w") as f:
        f.write(mixed_text(mb << 20))
    size = os.path.getsize(path) / (1 << 20)
    out = open(os.path.join(work, "out.txt"), "wb")
    awk = best(["mawk", "!seen[$0]++", path], stdout=out)
    engine = best([slim_bench, path], stdout=out, stderr=subprocess.DEVNULL)
    request = json.dumps({"jsonrpc": "2.0", "id": 1, "method": "tools/call",
                          "params": {"name": "slim_prompt", "arguments": {"path": path}}}) + "\n"

    def mcp():
        # The reply comes before end of input, which would cancel a call still running.
        p = subprocess.Popen([yelto, "mcp", "--no-warmup"], stdin=subprocess.PIPE, stdout=subprocess.PIPE, env=env)
        p.stdin.write(request.encode())
        p.stdin.flush()
        reply = p.stdout.readline()
        p.stdin.close()
        p.wait()
        assert b'"isError":false' in reply, reply[:300]

    times = []
    for _ in range(5):
        start = time.perf_counter()
        mcp()
        times.append(time.perf_counter() - start)
    program = min(times)
    print(f"slim {size:.1f} MB: mawk {awk*1000:.0f} ms, engine {engine*1000:.0f} ms ({engine/awk:.2f}x), "
          f"yelto mcp call {program*1000:.0f} ms ({program/awk:.2f}x)")


def bench_prompt():
    # A realistic agent prompt of about 120 KB: the share of tokens saved, beside the share of
    # bytes `mawk '!seen[$0]++'` drops by removing repeated lines.
    # Measured here (14:41 UTC, 2026-12-28, 117 KB): before licences, arrays and pastes were
    # slimmed inside fences and anywhere, 12.2 % (29318 -> 25729 tokens); after, 36.6 % (-> 18574).
    path = os.path.join(work, "prompt.txt")
    with open(path, "w") as f:
        f.write(prompt.make(random.Random(11)))
    done = subprocess.run([slim_bench, path], check=True, capture_output=True)
    before, after = map(int, re.search(rb"tokens (\d+) -> (\d+)", done.stderr).groups())
    awk = subprocess.run(["mawk", "!seen[$0]++", path], check=True, capture_output=True).stdout
    size = os.path.getsize(path)
    print(f"prompt {size / 1024:.0f} KB: slim saves {(before - after) * 100 / before:.1f} % of {before} tokens, "
          f"mawk line dedupe drops {(size - len(awk)) * 100 / size:.1f} % of the bytes")


class Completion(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    body = None

    def do_POST(self):
        data = self.rfile.read(int(self.headers["Content-Length"]))
        if Completion.body is None:
            Completion.body = data
        out = b'{"choices":[{"text":"return total\\n"}]}'
        # One write for head and body, as model servers do; two would meet delayed ACKs.
        head = f"HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: {len(out)}\r\n\r\n"
        self.wfile.write(head.encode() + out)

    def log_message(self, *args):
        pass


def bench_complete():
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Completion)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    url = f"http://127.0.0.1:{server.server_port}"
    rng = random.Random(3)
    related = []
    for i in range(10):
        path = os.path.join(work, f"mod{i}.py")
        lines, size = [], 0
        while size < 40_000:
            line = f"def handler_{i}_{len(lines)}(request, total_{rng.randrange(50)}):\n    return compute_{rng.randrange(80)}(request)\n"
            lines.append(line)
            size += len(line)
        open(path, "w").write("".join(lines))
        related.append(path)
    prefix = "import mod0\n\ndef main(request):\n    total = compute_7(request) + handler_3_5(request, total_2)\n    return "
    request = {"jsonrpc": "2.0", "method": "tools/call",
               "params": {"name": "code_complete", "arguments": {"prefix": prefix, "suffix": "\n", "path": "main.py",
                                                                 "related": related, "mode": "line"}}}
    p = subprocess.Popen([yelto, "mcp", "--no-warmup"], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                         env=dict(env, YELTO_FIM_URL=url))
    times = []
    for i in range(calls + 5):
        line = json.dumps(dict(request, id=i)) + "\n"
        start = time.perf_counter()
        p.stdin.write(line.encode())
        p.stdin.flush()
        reply = p.stdout.readline()
        if i >= 5:
            times.append(time.perf_counter() - start)
        assert b'"isError":false' in reply, reply[:300]
    p.stdin.close()
    p.wait()
    body = os.path.join(work, "body.json")
    open(body, "wb").write(Completion.body)
    curl = []
    for _ in range(calls):
        start = time.perf_counter()
        subprocess.run(["curl", "-s", "-o", "/dev/null", "-H", "Content-Type: application/json",
                        "--data-binary", "@" + body, url + "/v1/completions"], check=True)
        curl.append(time.perf_counter() - start)
    server.shutdown()
    q = lambda xs, k: statistics.quantiles(xs, n=10)[k] * 1000
    y50, c50 = statistics.median(times) * 1000, statistics.median(curl) * 1000
    print(f"complete ({len(Completion.body)} byte body, {calls} calls): yelto p50 {y50:.2f} ms p90 {q(times, 8):.2f} ms, "
          f"curl p50 {c50:.2f} ms p90 {q(curl, 8):.2f} ms, ratio {y50 / c50:.2f}")


try:
    bench_slim()
    bench_prompt()
    bench_complete()
finally:
    shutil.rmtree(work)
