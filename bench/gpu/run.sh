#!/usr/bin/env bash
# Builds the benchmarks in release mode and reports the GPU client's cost per generate call
# against the stand-in model server (1 and 64 calls in flight), beside a raw socket client and
# beside curl run once per call on the same endpoint.
# Usage: bench/gpu/run.sh [calls per thread] [curl runs]
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$root/build/bench
"$root/scripts/setup"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DYELTO_BENCH=ON -DYELTO_TESTS=OFF >/dev/null
cmake --build "$build" --target gpu_client_overhead >/dev/null
"$build/bench/gpu/gpu_client_overhead" "$@"
