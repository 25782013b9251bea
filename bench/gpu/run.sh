#!/usr/bin/env bash
# Builds the benchmarks in release mode and reports the GPU client's cost per generate call
# against the stand-in model server (1 and 64 calls in flight), beside a raw socket client and
# beside curl run once per call on the same endpoint.
# Usage: bench/gpu/run.sh [calls per thread] [curl runs]
set -euo pipefail
source "$(dirname "$0")/../support/common.sh"
"$root/scripts/setup"
bench_build gpu_client_overhead
"$build/bench/gpu/gpu_client_overhead" "$@"
