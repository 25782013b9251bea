// timeline_bench FILE [RUNS [OUT]]   CaseTimeline::run over one chat export, best of RUNS (default 3)
// The file is read through the tools' reader; the model answers every request at once with an
// empty object, so the time is the local work: reading, statement lines, sorting, summaries'
// fallbacks and grouping. Prints the best wall seconds on stdout and the counts and the peak
// resident memory (MiB) on stderr. With OUT, the last run's text and JSON answers are written
// there, so that two builds can be compared byte for byte.

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "core/model.h"
#include "core/output.h"
#include "evidence/case_timeline.h"
#include "evidence/text_file.h"

using namespace yelto;

namespace {

class InstantBackend final : public GPUBackend {
public:
    std::vector<std::string> generate(const std::vector<ChatMessage>&, const GenerateOptions&) const override {
        ++calls;
        return {"{}"};
    }
    std::string see(const std::vector<std::filesystem::path>&, std::string_view, std::int64_t) const override {
        return "";
    }
    std::vector<std::vector<float>> embed(const std::vector<std::string>& texts) const override {
        return std::vector<std::vector<float>>(texts.size(), std::vector<float>{1, 0});
    }
    std::vector<double> rerank(std::string_view, const std::vector<std::string>& documents) const override {
        return std::vector<double>(documents.size(), 0.0);
    }
    mutable std::size_t calls = 0;
};

double peakMiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: timeline_bench FILE [RUNS [OUT]]\n");
        return 2;
    }
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
    double best = 1e300;
    for (int i = 0; i < runs; ++i) {
        const InstantBackend backend;
        const auto start = std::chrono::steady_clock::now();
        std::vector<std::pair<std::string, std::string>> sources;
        sources.emplace_back("chat.txt", EvidenceFiles::readText(argv[1]));
        const CaseTimeline::Result result = CaseTimeline::run(sources, backend);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        best = std::min(best, seconds);
        if (i + 1 == runs && argc > 3) {
            std::ofstream out(argv[3], std::ios::binary);
            out << CaseTimeline::text(result) << '\n' << Output::json(result.json()) << '\n';
        }
        if (i + 1 == runs)
            std::fprintf(stderr, "%zu events, %lld undated, %zu model calls; peak %.0f MiB\n", result.events.size(),
                         static_cast<long long>(result.undated), backend.calls, peakMiB());
    }
    std::printf("%.3f\n", best);
    return 0;
}
