// tool_kit_bench shell-true N          Shell::run("true") N times
// tool_kit_bench shell-yes N           Shell::run("yes | head -c 200M") N times, limit 400,000
// tool_kit_bench answer DIR TEXT N     ClaimFinder::run over DIR N times
// Each prints the mean wall seconds per run.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "tool_kit/shell.h"
#include "logic/claim_finder.h"

using namespace yelto;

namespace {

template <class F>
double meanSeconds(int n, F&& f) {
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < n; ++i) f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / n;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: tool_kit_bench shell-true N | shell-yes N | answer DIR TEXT N\n");
        return 2;
    }
    const std::string mode = argv[1];
    if (mode == "shell-true" || mode == "shell-yes") {
        const int n = std::atoi(argv[2]);
        const std::string command = mode == "shell-true" ? "true" : "yes | head -c 200M";
        int failures = 0;
        const double s = meanSeconds(n, [&] {
            const ShellResult r = Shell::run(command, std::nullopt, 10, std::nullopt, 400000);
            failures += !r.ok();
        });
        std::printf("%.6f\n", s);
        return failures == 0 ? 0 : 1;
    }
    if (mode == "answer" && argc >= 5) {
        const int n = std::atoi(argv[4]);
        std::size_t claims = 0;
        const double s = meanSeconds(n, [&] { claims = ClaimFinder::run(argv[2], argv[3]).get("claims")->arrayValue()->size(); });
        std::printf("%.6f\n", s);
        std::fprintf(stderr, "%zu claims\n", claims);
        return 0;
    }
    return 2;
}
