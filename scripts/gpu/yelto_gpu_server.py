#!/usr/bin/env python3
"""yelto's local model server.

Speaks the protocol that yelto's GPU tools use (POST generate, see, embed, rerank, train;
GET train/status, health) on 127.0.0.1 and answers by forwarding to a local server with an
OpenAI-compatible API that you run yourself: llama.cpp's llama-server, Ollama, vLLM, LM Studio.
Standard library only.

Settings, from the environment:
  YELTO_UPSTREAM_URL          the upstream API's base URL (default http://127.0.0.1:11434/v1,
                              Ollama's; llama-server listens on http://127.0.0.1:8080/v1)
  YELTO_UPSTREAM_MODEL        the upstream model for text and images (default: the first model
                              the upstream lists at GET models)
  YELTO_UPSTREAM_MODELS       more aliases, "alias=model,alias=model" (the tools ask for "big")
  YELTO_UPSTREAM_EMBED_MODEL  the upstream model for embeddings (default: the text model)
  YELTO_UPSTREAM_API_KEY      sent as a bearer token when set
  YELTO_UPSTREAM_TIMEOUT      seconds allowed for one upstream request (default 900)
  YELTO_GPU_MODEL             the preset yelto chose; set by `yelto gpu start`, shown in health

Arguments: --port PORT (default 8765), --preload ALIASES (comma-separated aliases to warm up).
"""

import argparse
import base64
import ipaddress
import json
import math
import os
import signal
import stat
import sys
import threading
import time
import urllib.error
import urllib.parse
import urllib.request
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

DEFAULT_UPSTREAM = "http://127.0.0.1:11434/v1"
MAX_REQUEST_BYTES = 64 << 20
MAX_IMAGE_BYTES = 32 << 20
MAX_N = 64
HEALTH_PROBE_SECONDS = 1.5
LOOPBACK_NAMES = {"localhost", "localhost.", "127.0.0.1", "::1"}


class ProtocolError(Exception):
    """A request this server answers with an HTTP error status and {"error": message}."""

    def __init__(self, status, message, upstream_status=None):
        super().__init__(message)
        self.status = status
        self.message = message
        self.upstream_status = upstream_status  # the upstream's own status, when it answered


def shown_url(url):
    """The URL without user information, for messages."""
    parts = urllib.parse.urlsplit(url)
    if "@" not in parts.netloc:
        return url
    return urllib.parse.urlunsplit(parts._replace(netloc=parts.netloc.rsplit("@", 1)[1]))


def is_loopback(host):
    if not host:
        return False
    host = host.strip("[]").lower()
    if host in LOOPBACK_NAMES:
        return True
    try:
        return ipaddress.ip_address(host).is_loopback
    except ValueError:
        return False


class NoRedirect(urllib.request.HTTPRedirectHandler):
    def redirect_request(self, req, fp, code, msg, headers, newurl):
        return None  # a redirect is answered as the error it is


class Upstream:
    """The OpenAI-compatible server that does the work."""

    def __init__(self, environment):
        url = environment.get("YELTO_UPSTREAM_URL") or DEFAULT_UPSTREAM
        parts = urllib.parse.urlsplit(url)
        if parts.scheme not in ("http", "https") or not parts.hostname:
            raise ValueError(f"YELTO_UPSTREAM_URL must be an http or https URL: {shown_url(url)}")
        self.authorization = None
        if parts.username is not None:
            user = urllib.parse.unquote(parts.username)
            password = urllib.parse.unquote(parts.password or "")
            token = base64.b64encode(f"{user}:{password}".encode()).decode()
            self.authorization = "Basic " + token
        key = environment.get("YELTO_UPSTREAM_API_KEY")
        if key:
            self.authorization = "Bearer " + key
        self.base = shown_url(url).rstrip("/")
        self.timeout = float(environment.get("YELTO_UPSTREAM_TIMEOUT") or 900)
        self.text_model = environment.get("YELTO_UPSTREAM_MODEL") or None
        self.embed_model = environment.get("YELTO_UPSTREAM_EMBED_MODEL") or None
        self.aliases = {}
        for item in (environment.get("YELTO_UPSTREAM_MODELS") or "").split(","):
            alias, _, model = item.partition("=")
            if alias.strip() and model.strip():
                self.aliases[alias.strip()] = model.strip()
        handlers = [NoRedirect()]
        if is_loopback(parts.hostname):
            handlers.append(urllib.request.ProxyHandler({}))  # loopback is never proxied
        self.opener = urllib.request.build_opener(*handlers)
        self.lock = threading.Lock()
        self.listed_model = None

    def request(self, method, path, body=None, timeout=None):
        data = None if body is None else json.dumps(body, ensure_ascii=False).encode("utf-8")
        request = urllib.request.Request(self.base + "/" + path, data=data, method=method)
        if data is not None:
            request.add_header("Content-Type", "application/json")
        if self.authorization:
            request.add_header("Authorization", self.authorization)
        try:
            with self.opener.open(request, timeout=timeout or self.timeout) as reply:
                raw = reply.read(MAX_REQUEST_BYTES + 1)
        except urllib.error.HTTPError as error:
            detail = error.read(300).decode("utf-8", "replace")
            raise ProtocolError(502, f"upstream {self.base} answered {error.code} to {path}: {detail}", error.code)
        except (urllib.error.URLError, OSError) as error:
            reason = getattr(error, "reason", error)
            raise ProtocolError(502, f"upstream {self.base} is unreachable: {reason}")
        if len(raw) > MAX_REQUEST_BYTES:
            raise ProtocolError(502, f"upstream {self.base} sent more than {MAX_REQUEST_BYTES >> 20} MiB")
        try:
            return json.loads(raw)
        except ValueError:
            raise ProtocolError(502, f"upstream {self.base} did not answer {path} with JSON")

    def models(self, timeout=None):
        reply = self.request("GET", "models", timeout=timeout)
        data = reply.get("data") if isinstance(reply, dict) else None
        if not isinstance(data, list):
            raise ProtocolError(502, f"upstream {self.base} did not list its models")
        return [item["id"] for item in data if isinstance(item, dict) and isinstance(item.get("id"), str)]

    def model_for(self, alias):
        if alias in self.aliases:
            return self.aliases[alias]
        if self.text_model:
            return self.text_model
        with self.lock:
            if self.listed_model is None:
                listed = self.models()
                if not listed:
                    raise ProtocolError(502, f"upstream {self.base} lists no model; set YELTO_UPSTREAM_MODEL")
                self.listed_model = listed[0]
            return self.listed_model

    def chat(self, alias, messages, temperature, max_tokens, n):
        body = {"model": self.model_for(alias), "messages": messages, "temperature": temperature, "stream": False}
        if max_tokens > 0:
            body["max_tokens"] = max_tokens
        texts = []
        if n > 1:
            try:
                texts = self._texts(self.request("POST", "chat/completions", dict(body, n=n)))
            except ProtocolError as error:
                if error.upstream_status not in (400, 422):
                    raise
                texts = []  # an upstream that refuses "n" is asked once per text instead
        # Servers that ignore "n" answer with one choice; the rest are asked for one at a time.
        while len(texts) < n:
            got = self._texts(self.request("POST", "chat/completions", body))
            if not got:
                break
            texts.extend(got[: n - len(texts)])
        return texts[:n] if n > 1 else texts[:1]

    def _texts(self, reply):
        choices = reply.get("choices") if isinstance(reply, dict) else None
        if not isinstance(choices, list):
            raise ProtocolError(502, f"upstream {self.base} answered chat/completions without choices")
        texts = []
        for choice in choices:
            message = choice.get("message") if isinstance(choice, dict) else None
            content = message.get("content") if isinstance(message, dict) else None
            texts.append(content if isinstance(content, str) else "")
        return texts

    def embed(self, texts):
        model = self.embed_model or self.model_for("embed")
        reply = self.request("POST", "embeddings", {"model": model, "input": texts})
        data = reply.get("data") if isinstance(reply, dict) else None
        if not isinstance(data, list) or len(data) != len(texts):
            raise ProtocolError(502, f"upstream {self.base} answered embeddings with the wrong number of vectors")
        ordered = sorted(data, key=lambda item: item.get("index", 0) if isinstance(item, dict) else 0)
        vectors = []
        for item in ordered:
            vector = item.get("embedding") if isinstance(item, dict) else None
            if not isinstance(vector, list) or not all(isinstance(x, (int, float)) for x in vector):
                raise ProtocolError(502, f"upstream {self.base} answered embeddings without a vector")
            vectors.append([float(x) for x in vector])
        return vectors


# Request readers: each names the member it found wrong, so the client's error says what to fix.

def member(body, key, kinds, optional=False):
    if key not in body or (optional and body[key] is None):
        if optional:
            return None
        raise ProtocolError(400, f'"{key}" is missing')
    value = body[key]
    if isinstance(value, bool) and bool not in kinds:
        raise ProtocolError(400, f'"{key}" has the wrong type')
    if not isinstance(value, kinds):
        raise ProtocolError(400, f'"{key}" has the wrong type')
    return value


def strings(body, key):
    value = member(body, key, (list,))
    if not all(isinstance(item, str) for item in value):
        raise ProtocolError(400, f'"{key}" must be a list of strings')
    return value


def integer(body, key):
    value = member(body, key, (int, float))
    if isinstance(value, float) and not value.is_integer():
        raise ProtocolError(400, f'"{key}" must be a whole number')
    return int(value)


IMAGE_SIGNATURES = [
    (b"\x89PNG\r\n\x1a\n", "image/png"),
    (b"\xff\xd8\xff", "image/jpeg"),
    (b"GIF87a", "image/gif"),
    (b"GIF89a", "image/gif"),
    (b"BM", "image/bmp"),
]


def image_part(path):
    try:
        # Non-blocking, so that a FIFO or a device named as an image cannot hang the request.
        fd = os.open(path, os.O_RDONLY | os.O_NONBLOCK | os.O_CLOEXEC)
        with os.fdopen(fd, "rb") as handle:
            if not stat.S_ISREG(os.fstat(handle.fileno()).st_mode):
                raise ProtocolError(400, f"not an image file: {path}")
            data = handle.read(MAX_IMAGE_BYTES + 1)
    except OSError as error:
        raise ProtocolError(400, f"cannot read the image {path}: {error.strerror}")
    if len(data) > MAX_IMAGE_BYTES:
        raise ProtocolError(400, f"the image {path} is larger than {MAX_IMAGE_BYTES >> 20} MiB")
    mime = next((kind for signature, kind in IMAGE_SIGNATURES if data.startswith(signature)), None)
    if mime is None and data[:4] == b"RIFF" and data[8:12] == b"WEBP":
        mime = "image/webp"
    if mime is None:
        raise ProtocolError(400, f"not a PNG, JPEG, GIF, WebP or BMP image: {path}")
    encoded = base64.b64encode(data).decode("ascii")
    return {"type": "image_url", "image_url": {"url": f"data:{mime};base64,{encoded}"}}


def cosine(a, b):
    dot = sum(x * y for x, y in zip(a, b))
    norm = math.sqrt(sum(x * x for x in a)) * math.sqrt(sum(y * y for y in b))
    return dot / norm if norm > 0 else 0.0


class ModelServer:
    def __init__(self, upstream, preset):
        self.upstream = upstream
        self.preset = preset

    def generate(self, body):
        messages = member(body, "messages", (list,))
        for message in messages:
            if not (isinstance(message, dict) and isinstance(message.get("role"), str)
                    and isinstance(message.get("content"), str)):
                raise ProtocolError(400, '"messages" must hold {"role", "content"} objects of strings')
        options = member(body, "options", (dict,))
        alias = member(options, "model", (str,))
        temperature = member(options, "temperature", (int, float))
        n = integer(options, "n")
        member(options, "speculative", (bool,))
        max_tokens = integer(options, "max_tokens")
        member(options, "prefix_cache_key", (str,), optional=True)
        adapter = member(options, "adapter", (str,), optional=True)
        if adapter is not None:
            raise ProtocolError(501, f'adapter "{adapter}": the upstream server cannot apply trained adapters')
        if n < 1 or n > MAX_N:
            raise ProtocolError(400, f'"n" must be between 1 and {MAX_N}')
        if not math.isfinite(float(temperature)):
            raise ProtocolError(400, '"temperature" must be a finite number')
        messages = [{"role": m["role"], "content": m["content"]} for m in messages]
        return {"texts": self.upstream.chat(alias, messages, float(temperature), max_tokens, n)}

    def see(self, body):
        images = strings(body, "images")
        prompt = member(body, "prompt", (str,))
        max_tokens = integer(body, "max_tokens")
        content = [{"type": "text", "text": prompt}] + [image_part(path) for path in images]
        texts = self.upstream.chat("big", [{"role": "user", "content": content}], 0.0, max_tokens, 1)
        return {"text": texts[0] if texts else ""}

    def embed(self, body):
        texts = strings(body, "texts")
        return {"vectors": self.upstream.embed(texts) if texts else []}

    def rerank(self, body):
        query = member(body, "query", (str,))
        documents = strings(body, "documents")
        if not documents:
            return {"scores": []}
        # An OpenAI-compatible API has no reranker: documents are scored by embedding similarity.
        vectors = self.upstream.embed([query] + documents)
        return {"scores": [cosine(vectors[0], vector) for vector in vectors[1:]]}

    def train(self, body):
        name = member(body, "name", (str,))
        raise ProtocolError(501, f'cannot train "{name}": the upstream server {self.upstream.base} '
                                 "is an OpenAI-compatible server, which cannot train adapters")

    def train_status(self, query):
        name = (urllib.parse.parse_qs(query).get("name") or [""])[0]
        return 501, {"name": name, "state": "unavailable",
                     "error": "training needs a server that can train adapters; this one forwards to "
                              f"{self.upstream.base}, which cannot"}

    def health(self):
        try:
            listed = self.upstream.models(timeout=HEALTH_PROBE_SECONDS)
        except ProtocolError as error:
            return {"loaded": [], "device": error.message, "preset": self.preset}
        loaded = sorted({"big", *self.upstream.aliases})
        model = self.upstream.text_model or (listed[0] if listed else "none")
        return {"loaded": loaded if listed or self.upstream.text_model else [],
                "device": f"upstream {self.upstream.base} · {model}", "preset": self.preset}

    def preload(self, aliases):
        for alias in aliases:
            try:
                self.upstream.chat(alias, [{"role": "user", "content": "ok"}], 0.0, 1, 1)
                log(f"preloaded {alias}")
            except ProtocolError as error:
                log(f"could not preload {alias}: {error.message}")


def log(text):
    sys.stderr.write(f"yelto-gpu: {text}\n")
    sys.stderr.flush()


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"  # keep-alive: yelto reuses one connection per thread
    server_version = "yelto-gpu"
    model = None  # the ModelServer, set before serving

    def log_message(self, format, *args):
        pass  # requests are not logged: their texts are the user's

    def answer(self, status, value):
        payload = json.dumps(value, ensure_ascii=False).encode("utf-8")
        self.send_response(status)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(payload)))
        self.end_headers()
        self.wfile.write(payload)

    def refuse(self, status, message):
        self.close_connection = True
        self.answer(status, {"error": message})

    def checked_host(self):
        # A page in a browser can reach 127.0.0.1 under a name of its own (DNS rebinding); only
        # requests addressed to the loopback itself are served.
        host = self.headers.get("Host", "")
        name = urllib.parse.urlsplit("//" + host).hostname if host else None
        if not is_loopback(name):
            self.refuse(403, "requests must be addressed to the loopback host")
            return False
        return True

    def route(self):
        parts = urllib.parse.urlsplit(self.path)
        return parts.path.strip("/"), parts.query

    def do_GET(self):
        if not self.checked_host():
            return
        path, query = self.route()
        if path == "health":
            self.answer(200, self.model.health())
        elif path == "train/status":
            status, value = self.model.train_status(query)
            self.answer(status, value)
        else:
            self.answer(404, {"error": f"no such endpoint: GET /{path}"})

    def do_POST(self):
        if not self.checked_host():
            return
        path, _ = self.route()
        routes = {"generate": self.model.generate, "see": self.model.see, "embed": self.model.embed,
                  "rerank": self.model.rerank, "train": self.model.train}
        if "chunked" in self.headers.get("Transfer-Encoding", "").lower():
            return self.refuse(411, "send the body with a Content-Length")
        try:
            length = int(self.headers.get("Content-Length", ""))
        except ValueError:
            return self.refuse(411, "send the body with a Content-Length")
        if length < 0 or length > MAX_REQUEST_BYTES:
            return self.refuse(413, f"the body must be at most {MAX_REQUEST_BYTES >> 20} MiB")
        raw = self.rfile.read(length)
        content_type = self.headers.get("Content-Type", "").split(";")[0].strip().lower()
        if content_type != "application/json":
            return self.answer(415, {"error": "the body must be application/json"})
        if path not in routes:
            return self.answer(404, {"error": f"no such endpoint: POST /{path}"})
        try:
            body = json.loads(raw.decode("utf-8"))
            if not isinstance(body, dict):
                raise ProtocolError(400, "the body must be a JSON object")
            self.answer(200, routes[path](body))
        except ProtocolError as error:
            self.answer(error.status, {"error": error.message})
        except (ValueError, UnicodeDecodeError) as error:
            self.answer(400, {"error": f"the body is not JSON: {error}"})
        except Exception as error:  # the server stays up for the next request
            self.answer(500, {"error": f"{type(error).__name__}: {error}"})


def main(argv=None):
    parser = argparse.ArgumentParser(description="yelto's local model server, forwarding to an "
                                                 "OpenAI-compatible server")
    parser.add_argument("--port", type=int, default=8765)
    parser.add_argument("--preload", default="")
    args = parser.parse_args(argv)
    if not 0 <= args.port <= 65535:
        parser.error("--port must be between 0 (any free port) and 65535")
    try:
        upstream = Upstream(os.environ)
    except ValueError as error:
        log(str(error))
        return 2

    Handler.model = ModelServer(upstream, os.environ.get("YELTO_GPU_MODEL", ""))
    try:
        server = ThreadingHTTPServer(("127.0.0.1", args.port), Handler)
    except OSError as error:
        log(f"cannot listen on 127.0.0.1:{args.port}: {error.strerror}")
        return 1
    server.daemon_threads = True

    def stop(signum, frame):
        threading.Thread(target=server.shutdown, daemon=True).start()

    signal.signal(signal.SIGTERM, stop)
    signal.signal(signal.SIGINT, stop)
    log(f"listening on http://127.0.0.1:{server.server_address[1]}, forwarding to {upstream.base}")
    aliases = [alias.strip() for alias in args.preload.split(",") if alias.strip()]
    if aliases:
        threading.Thread(target=Handler.model.preload, args=(aliases,), daemon=True).start()
    server.serve_forever()
    server.server_close()
    log("stopped")
    return 0


if __name__ == "__main__":
    sys.exit(main())
