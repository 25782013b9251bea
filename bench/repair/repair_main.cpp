// code_repair_bench copy SRC SCRATCH N      PatchTournament::copy of SRC into a fresh folder of SCRATCH, N times
// code_repair_bench diff OLD NEW N          PatchTournament::diff of two files N times
// code_repair_bench contexts DIFF PROJECT N ReviewSwarm::parseDiff of DIFF and contexts over PROJECT N times
// Each prints the best wall seconds of its N runs; a figure of the result goes to standard error.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "repair/patch_candidates.h"
#include "repair/review_swarm.h"
#include "repair/work_copy.h"

using namespace yelto;
namespace fs = std::filesystem;

namespace {

template <class F>
double bestSeconds(int n, F&& f) {
    double best = 1e300;
    for (int i = 0; i < n; ++i) {
        const auto start = std::chrono::steady_clock::now();
        f();
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    return best;
}

std::string slurp(const char* path) {
    std::FILE* file = std::fopen(path, "rb");
    if (!file) {
        std::perror(path);
        std::exit(2);
    }
    std::string out;
    char buffer[1 << 16];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;) out.append(buffer, n);
    std::fclose(file);
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 5) {
        std::fprintf(stderr, "usage: code_repair_bench copy SRC SCRATCH N | diff OLD NEW N | contexts DIFF PROJECT N\n");
        return 2;
    }
    const std::string mode = argv[1];
    const int n = std::atoi(argv[4]);
    if (mode == "copy") {
        const fs::path destination = fs::path(argv[3]) / "copy";
        // Only the copy is timed; the removal between runs is not.
        double best = 1e300;
        for (int i = 0; i < n; ++i) {
            fs::remove_all(destination);
            best = std::min(best, bestSeconds(1, [&] { PatchTournament::copy(argv[2], destination, argv[3]); }));
        }
        fs::remove_all(destination);
        std::printf("%.6f\n", best);
        return 0;
    }
    if (mode == "diff") {
        const std::string from = slurp(argv[2]);
        const std::string to = slurp(argv[3]);
        std::int64_t changed = 0;
        std::size_t bytes = 0;
        const double s = bestSeconds(n, [&] {
            const auto [count, shown] = PatchTournament::diff("f.txt", from, to);
            changed = count;
            bytes = shown.size();
        });
        std::printf("%.6f\n", s);
        std::fprintf(stderr, "%lld changed lines, %zu bytes of diff\n", static_cast<long long>(changed), bytes);
        return 0;
    }
    if (mode == "contexts") {
        const std::string diff = slurp(argv[2]);
        std::size_t records = 0, bytes = 0;
        const double s = bestSeconds(n, [&] {
            const std::vector<ReviewSwarm::FileDiff> parsed = ReviewSwarm::parseDiff(diff);
            const std::vector<std::string> shown = ReviewSwarm::contexts(parsed, argv[3]);
            records = parsed.size();
            bytes = 0;
            for (const std::string& s : shown) bytes += s.size();
        });
        std::printf("%.6f\n", s);
        std::fprintf(stderr, "%zu records, %zu bytes of context\n", records, bytes);
        return 0;
    }
    return 2;
}
