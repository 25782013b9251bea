"""code_outline's structured answers for files of a tree, asked of one `yelto mcp` after code_index."""
import json
import os
import subprocess
import tempfile


def outlines(yelto, tree, files):
    """The structuredContent of code_outline for each of files (paths relative to tree), in order."""
    calls = [{"jsonrpc": "2.0", "id": 1, "method": "initialize",
              "params": {"protocolVersion": "2025-06-18", "capabilities": {}, "clientInfo": {"name": "b", "version": "1"}}},
             {"jsonrpc": "2.0", "id": 2, "method": "tools/call", "params": {"name": "code_index", "arguments": {"root": tree}}}]
    for i, f in enumerate(files):
        calls.append({"jsonrpc": "2.0", "id": 10 + i, "method": "tools/call",
                      "params": {"name": "code_outline", "arguments": {"root": tree, "path": f, "format": "json"}}})
    with tempfile.TemporaryDirectory(prefix="yelto-bench-") as data:
        server = subprocess.Popen([yelto, "mcp", "--no-warmup"], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                  text=True, env=dict(os.environ, YELTO_DATA_DIR=data))
        answers = {}

        def send(call):
            server.stdin.write(json.dumps(call) + "\n")
            server.stdin.flush()
            while True:
                reply = json.loads(server.stdout.readline())
                if reply.get("id") == call["id"]:
                    return reply

        for call in calls:
            answers[call["id"]] = send(call)
        server.stdin.close()
        server.wait()
    return [answers[10 + i].get("result", {}).get("structuredContent") or {} for i in range(len(files))]
