# Sourced by the benchmark scripts after `set -euo pipefail`: the preamble they share.
# Sets $root (the source tree), $build (the Release tree with the benchmarks) and $tests_build
# (the Release tree with the tests, for the benches that read what a test measures).
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
build="$root/build/bench"
tests_build="$root/build/bench-tests"

# build_tree DIR OPTION... -- TARGET...: configures DIR as a Release tree with the CMake options
# and builds the targets, quietly; YELTO_BUILD_JOBS sets the parallel jobs (default 8).
build_tree() {
    local dir=$1 options=()
    shift
    while [ "$#" -gt 0 ] && [ "$1" != -- ]; do
        options+=("$1")
        shift
    done
    shift
    cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release "${options[@]}" >/dev/null
    cmake --build "$dir" --target "$@" -- -j"${YELTO_BUILD_JOBS:-8}" >/dev/null
}

# bench_build TARGET...: builds the targets in $build.
bench_build() { build_tree "$build" -DYELTO_BENCH=ON -DYELTO_TESTS=OFF -- "$@"; }

# build_tests TARGET...: builds the test programs in $tests_build.
build_tests() { build_tree "$tests_build" -DYELTO_TESTS=ON -- "$@"; }

# need_tool COMMAND PACKAGE: installs the Debian package holding a peer tool when it is missing.
need_tool() {
    command -v "$1" >/dev/null && return 0
    local sudo=""
    if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "$2" >/dev/null
}

# scratch_dir [NAME]: sets $NAME (default $work) to a fresh scratch folder removed when the
# script exits.
scratch_dir() {
    local name=${1:-work} dir
    dir=$(mktemp -d "${TMPDIR:-/tmp}/yelto-bench-XXXXXX")
    printf -v "$name" '%s' "$dir"
    trap 'rm -rf "$'"$name"'"' EXIT
}

# baseline_and_keep ARGS...: reads "--baseline YELTO_BINARY" and "--keep DIR" into baseline and
# keep; anything else prints the calling script's usage and ends it.
baseline_and_keep() {
    baseline=""
    keep=""
    while [ $# -gt 0 ]; do
        case "$1" in
            --baseline) baseline=$2; shift 2 ;;
            --keep) keep=$2; shift 2 ;;
            *) echo "usage: ${0#"$root/"} [--baseline YELTO_BINARY] [--keep DIR]" >&2; exit 1 ;;
        esac
    done
}

# kept_or_scratch DIR: sets work to DIR (created) when DIR is not empty, else to a scratch folder.
kept_or_scratch() {
    if [ -n "$1" ]; then
        work=$1
        mkdir -p "$work"
    else
        scratch_dir
    fi
}

# screenshot HTML PNG W,H: the page as a headless browser shows it in a window of that size.
screenshot() {
    need_tool chromium chromium
    chromium --headless=new --no-sandbox --disable-gpu --hide-scrollbars --force-device-scale-factor=1 \
        --window-size="$3" --screenshot="$2" "file://$1" >/dev/null 2>&1
}

# measure_page_sets COUNT DIR...: runs the calling script's `measure LABEL PAGE...` over COUNT
# generated pages (Korean and English lines on 1 to 3 megapixels; none for 0) and over the PNGs
# of each folder, in $work, then prints the load.
measure_page_sets() {
    local count=$1 dir files
    shift
    if [ "$count" -gt 0 ]; then
        mkdir -p "$work/generated"
        /usr/bin/python3 "$root/bench/ocr/generated_pages.py" "$work/generated" "$count"
        measure "generated (1-3 MP)" "$work"/generated/page*.png
    fi
    shopt -s nullglob
    for dir in "$@"; do
        files=("$dir"/*.png)
        if [ ${#files[@]} -gt 0 ]; then measure "$(basename "$dir")" "${files[@]}"; fi
    done
    echo "load $(cut -d" " -f1 /proc/loadavg) at the end"
}

# seconds COMMAND...: the wall seconds of one run, its output dropped; a failing command fails.
seconds() {
    local start end
    start=$(date +%s.%N)
    "$@" >/dev/null
    end=$(date +%s.%N)
    echo "$end - $start" | bc -l
}

# row WIDTH NAME OURS PEER: one "ours / peer / ratio" line, the name padded to WIDTH.
row() {
    printf "%-${1}s ours %9.6f s   peer %9.6f s   ratio %.2f\n" "$2" "$3" "$4" "$(echo "$3 / $4" | bc -l)"
}

# best_of N COMMAND...: the best wall seconds of N runs (the machine is shared), output and
# failures dropped.
best_of() {
    local n=$1 b=999
    shift
    for _ in $(seq "$n"); do
        local s e
        s=$(date +%s.%N); "$@" >/dev/null 2>&1 || true; e=$(date +%s.%N)
        b=$(echo "$e - $s" | bc -l | awk -v b="$b" '{print ($1 < b) ? $1 : b}')
    done
    echo "$b"
}

# best_peak COMMAND...: "SECONDS PEAK-MB", the best seconds and the highest peak of three runs;
# the last run's output stays in $scratch/out.
best_peak() {
    local best_s="" best_kb=0 s kb
    for _ in 1 2 3; do
        /usr/bin/time -f "%e %M" -o "$scratch/time" "$@" > "$scratch/out"
        read -r s kb < "$scratch/time"
        if [ -z "$best_s" ] || awk "BEGIN{exit !($s < $best_s)}"; then best_s=$s; fi
        [ "$kb" -gt "$best_kb" ] && best_kb=$kb
    done
    echo "$best_s $((best_kb / 1024))"
}

# mean_us COMMAND...: the mean wall time of one of $runs runs, in microseconds.
mean_us() {
    local start end i
    start=$(date +%s%N)
    for ((i = 0; i < runs; i++)); do "$@" >/dev/null; done
    end=$(date +%s%N)
    echo $(((end - start) / runs / 1000))
}
