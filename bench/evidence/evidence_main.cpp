// evidence_bench claims DIR FILE     ClaimCheck::run over DIR with the claims of FILE (one a line)
// evidence_bench hunt DIR QUESTION   ContextHunt::run over DIR
// evidence_bench node DIR FILE       APIFacts::run on the Node code of FILE in the project DIR
// The model answers at once in process: the split returns the claims, the judge and the quote
// step a fixed reply, the reranker a score per document. Prints wall seconds on stdout and the
// peak resident memory (MiB) on stderr.

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "core/json.h"
#include "core/model.h"
#include "evidence/api_facts.h"
#include "evidence/claim_check.h"
#include "evidence/context_hunt.h"

using namespace yelto;

namespace {

class InstantBackend final : public GPUBackend {
public:
    explicit InstantBackend(std::string split) : split_(std::move(split)) {}
    std::vector<std::string> generate(const std::vector<ChatMessage>& messages,
                                      const GenerateOptions&) const override {
        const std::string& user = messages.back().content;
        if (user.starts_with("주장: ")) return {R"({"verdict":"supported","doc":0,"quote":"port"})"};
        if (user.starts_with("질문: ")) return {R"({"quotes":[{"doc":0,"text":"port"}]})"};
        return {split_};
    }
    std::string see(const std::vector<std::filesystem::path>&, std::string_view,
                    std::int64_t) const override {
        return "";
    }
    std::vector<std::vector<float>> embed(const std::vector<std::string>& texts) const override {
        return std::vector<std::vector<float>>(texts.size(), std::vector<float>{1, 0});
    }
    std::vector<double> rerank(std::string_view, const std::vector<std::string>& documents) const override {
        std::vector<double> scores;
        for (std::size_t i = 0; i < documents.size(); ++i)
            scores.push_back(static_cast<double>(documents.size() - i));
        return scores;
    }

private:
    std::string split_;
};

double peakMiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: evidence_bench claims DIR FILE | hunt DIR QUESTION | node DIR FILE\n");
        return 2;
    }
    const std::string mode = argv[1];
    const auto start = std::chrono::steady_clock::now();
    if (mode == "claims") {
        std::ifstream in(argv[3]);
        JSONValue claims = JSONValue::array();
        std::string answer;
        for (std::string line; std::getline(in, line);) {
            claims.push(line);
            answer += line + ". ";
        }
        const InstantBackend backend(*writeJSON(JSONValue::object({{"claims", claims}})));
        const auto result = ClaimCheck::run(answer, {argv[2]}, 50, backend);
        std::fprintf(stderr, "%zu items, %lld supported\n", result.items.size(),
                     static_cast<long long>(result.supported));
    } else if (mode == "node") {
        std::ifstream in(argv[3]);
        const std::string code((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const auto result = APIFacts::run(code, std::nullopt, std::string(argv[2]), std::string("node"));
        std::fprintf(stderr, "%zu facts, %lld problems\n", result.facts.size(),
                     static_cast<long long>(result.problems));
    } else {
        const InstantBackend backend("");
        const auto result = ContextHunt::run(argv[3], {argv[2]}, 8, 5000, backend);
        std::fprintf(stderr, "%lld passages, %zu quotes\n", static_cast<long long>(result.searched),
                     result.quotes.size());
    }
    std::printf("%.6f\n", std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    std::fprintf(stderr, "peak %.1f MiB\n", peakMiB());
    return 0;
}
