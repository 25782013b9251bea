// answer_bench make FILE N D       writes a moment index of N moments with D-number unit vectors
// answer_bench add FILE [REPEAT]   best ms of adding one new moment to the index file
// answer_bench hunt ROOT QUESTION [REPEAT [CHARS]]  best ms of Hunt.passages (5,000 files, 300,000
//                                  characters each) plus lexical (top 60); prints passages and picks

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "core/files.h"
#include "tool_kit/hunt.h"
#include "retrieval/moment_index.h"

using namespace yelto;

namespace {

double millisecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

Moment screenMoment(double time) {
    Moment m;
    m.source = "screen";
    m.time = time;
    m.label = "2026-01-01 09:00:" + std::to_string(static_cast<long long>(time));
    m.app = "메모";
    m.window = "회의록 " + std::to_string(static_cast<long long>(time));
    m.text =
        "오늘 회의에서 배포 일정과 휴가 규정을 정했다. build --release 실행 결과 "
        "12건 통과. The quick brown fox jumps over the lazy dog.";
    return m;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "make" && argc == 5) {
        const std::size_t n = std::strtoull(argv[3], nullptr, 10), d = std::strtoull(argv[4], nullptr, 10);
        MomentIndex::Stored stored;
        std::uint64_t state = 7;
        for (std::size_t i = 0; i < n; ++i) {
            stored.moments.push_back(screenMoment(static_cast<double>(i)));
            std::vector<float> v(d);
            double sum = 0;
            for (auto& x : v) {
                state = state * 6364136223846793005ULL + 1442695040888963407ULL;
                x = static_cast<float>(static_cast<std::int64_t>(state >> 11) % 20001 - 10000) / 10000.0f;
                sum += static_cast<double>(x) * x;
            }
            for (auto& x : v) x = static_cast<float>(x / std::sqrt(sum));
            stored.vectors.push_back(std::move(v));
        }
        writeFileAtomically(argv[2], stored.encode());
        return 0;
    }
    if (mode == "add" && argc >= 3) {
        const MomentIndex index(nullptr, argv[2]);
        const int repeat = argc > 3 ? std::atoi(argv[3]) : 5;
        double best = 1e300;
        for (int r = 0; r < repeat; ++r) {
            const auto start = std::chrono::steady_clock::now();
            index.add({screenMoment(1e9 + r)});
            best = std::min(best, millisecondsSince(start));
        }
        std::printf("%.3f\n", best);
        return 0;
    }
    if (mode == "hunt" && argc >= 4) {
        const int repeat = argc > 4 ? std::atoi(argv[4]) : 5;
        double best = 1e300;
        std::size_t passages = 0, picks = 0;
        for (int r = 0; r < repeat; ++r) {
            const auto start = std::chrono::steady_clock::now();
            const auto all = Hunt::passages({argv[2]}, 5000, argc > 5 ? std::atoll(argv[5]) : 300000);
            const double walk = millisecondsSince(start);
            const auto top = Hunt::lexical(argv[3], all, 60);
            best = std::min(best, millisecondsSince(start));
            if (std::getenv("YELTO_BENCH_SPLIT")) std::fprintf(stderr, "walk %.1f ms\n", walk);
            passages = all.size();
            picks = top.size();
        }
        std::printf("%.3f %zu %zu\n", best, passages, picks);
        return 0;
    }
    std::fprintf(stderr, "usage: see the head of answer_main.cpp\n");
    return 2;
}
