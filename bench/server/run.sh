#!/usr/bin/env bash
# The MCP server beside the reference TypeScript server (@modelcontextprotocol/server-everything)
# over the same pipes, driven by the same driver in one run. Extra arguments go to the driver
# (--requests N, --sequential N, --slow N, --slow-seconds S).
set -euo pipefail
source "$(dirname "$0")/../support/common.sh"
bench="$root/bench"
peer="$bench/node_modules/@modelcontextprotocol/server-everything/dist/index.js"

bench_build mcp_driver bench_mcp_server
out="$build/bench/server"

if [[ ! -f "$peer" ]]; then
  need_tool npm npm
  echo "installing the reference server into bench/node_modules..." >&2
  npm install --prefix "$bench" --no-save --no-audit --no-fund @modelcontextprotocol/server-everything >&2
fi

echo "peer: @modelcontextprotocol/server-everything $(node -p "require('$bench/node_modules/@modelcontextprotocol/server-everything/package.json').version") on node $(node --version)" >&2
"$out/mcp_driver" "$@" \
  --server yelto "$out/bench_mcp_server" \
  --server everything node "$peer" stdio
