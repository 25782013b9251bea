"""A realistic ~120 KB coding-agent prompt: instructions, a pasted source file under its licence
header, the project's MIT LICENSE, a fixture of 300 records in a fence, the same 3 KB helper
pasted twice, a log excerpt, a screenshot as a data URI and an earlier answer quoted again.
Usage as a script: prompt.py OUT"""
import json, random, sys

MIT = """MIT License

Copyright (c) 2023 Example Authors

Permission is hereby granted, free of charge, to any person obtaining a copy
of this software and associated documentation files (the "Software"), to deal
in the Software without restriction, including without limitation the rights
to use, copy, modify, merge, publish, distribute, sublicense, and/or sell
copies of the Software, and to permit persons to whom the Software is
furnished to do so, subject to the following conditions:

The above copyright notice and this permission notice shall be included in all
copies or substantial portions of the Software.

THE SOFTWARE IS PROVIDED "AS IS", WITHOUT WARRANTY OF ANY KIND, EXPRESS OR
IMPLIED, INCLUDING BUT NOT LIMITED TO THE WARRANTIES OF MERCHANTABILITY,
FITNESS FOR A PARTICULAR PURPOSE AND NONINFRINGEMENT. IN NO EVENT SHALL THE
AUTHORS OR COPYRIGHT HOLDERS BE LIABLE FOR ANY CLAIM, DAMAGES OR OTHER
LIABILITY, WHETHER IN AN ACTION OF CONTRACT, TORT OR OTHERWISE, ARISING FROM,
OUT OF OR IN CONNECTION WITH THE SOFTWARE OR THE USE OR OTHER DEALINGS IN THE
SOFTWARE.
"""

APACHE = """# Copyright 2023 Example Authors
#
# Licensed under the Apache License, Version 2.0 (the "License");
# you may not use this file except in compliance with the License.
# You may obtain a copy of the License at
#
#     http://www.apache.org/licenses/LICENSE-2.0
#
# Unless required by applicable law or agreed to in writing, software
# distributed under the License is distributed on an "AS IS" BASIS,
# WITHOUT WARRANTIES OR CONDITIONS OF ANY KIND, either express or implied.
# See the License for the specific language governing permissions and
# limitations under the License.
"""


def make(rng):
    words = ["the", "session", "retry", "adapter", "timeout", "request", "cache", "pool", "header", "token"]
    prose = lambda n: " ".join(rng.choice(words) for _ in range(n)) + ".\n"
    source = APACHE + "\nimport json\nimport time\n\n" + "".join(
        f"def handler_{i}(request, session):\n    payload = session.get(request.url, timeout={i % 7 + 1}).json()\n"
        f"    items = [item for item in payload['items'] if item['id'] > {i}]\n    return sorted(items, key=lambda x: x['rank'])\n\n"
        for i in range(230))
    helper = "".join(f"def retry_{i}(call, attempts=3):\n    for n in range(attempts):\n        try:\n            return call()\n"
                     f"        except TimeoutError:\n            time.sleep(2 ** n)\n    raise RuntimeError('gave up {i}')\n\n"
                     for i in range(14))
    records = [{"id": i, "name": f"user{i}", "rank": rng.randrange(100), "active": rng.random() < 0.5} for i in range(300)]
    log = "".join(f"2024-05-01T12:{rng.randrange(60):02d}:{rng.randrange(60):02d}Z INFO request {rng.randrange(10**6)} ok\n"
                  for _ in range(400)) + "2024-05-01T12:30:00Z ERROR pool exhausted\n" * 40
    blob = "".join(rng.choice("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/") for _ in range(12000))
    answer = "".join(prose(30) for _ in range(12))
    parts = [
        "You are working in this repository. " + prose(80),
        "Earlier you answered:\n\n" + answer + "\n",
        "Here is the file `client.py`:\n\n```python\n" + source + "```\n\n",
        "The LICENSE of the project:\n\n" + MIT + "\n",
        "The fixture:\n\n```json\n" + json.dumps(records, indent=2) + "\n```\n\n",
        "The retry helper:\n\n```python\n" + helper + "```\n\n",
        "The log:\n\n```\n" + log + "```\n\n",
        "Screenshot: data:image/png;base64," + blob + "\n\n",
        "Again, the retry helper so you have it:\n\n```python\n" + helper + "```\n\n",
        "To repeat what you said before:\n\n" + answer + "\n",
        "Now fix the retry so that it stops after the deadline. " + prose(60),
    ]
    return "".join(parts)


if __name__ == "__main__":
    with open(sys.argv[1], "w") as f:
        f.write(make(random.Random(11)))
