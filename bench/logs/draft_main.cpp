// The draft decoder on generated contexts: building the decoder plus one draft_continue on 1 MB
// and 10 MB contexts, and draft_simulate of a 100k-token target. No packaged peer exists, so the
// figures stand alone.
#include <sys/resource.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <random>
#include <string>

#include "guard/draft_decoder.h"

namespace {

// Prose-like text: a Zipf-ish vocabulary with recurring phrases, as prompts repeat their sources.
std::string prose(std::size_t bytes, unsigned seed) {
    std::mt19937 rng(seed);
    static const char* phrases[] = {"the function returns the value", "if the file does not exist",
                                    "the request is retried after",   "and the result is written to",
                                    "for each line of the log",       "the user asked for a summary"};
    std::string out;
    out.reserve(bytes + 64);
    while (out.size() < bytes) {
        if (rng() % 4 == 0) {
            out += phrases[rng() % std::size(phrases)];
        } else {
            const unsigned rank =
                static_cast<unsigned>(std::pow(static_cast<double>(rng() % 10000 + 1), 1.3)) % 20000;
            out += "w" + std::to_string(rank);
        }
        out += rng() % 12 == 0 ? ".\n" : " ";
    }
    return out;
}

double since(std::chrono::steady_clock::time_point t) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

double peakMB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024;
}

}  // namespace

int main() {
    for (const std::size_t mb : {1u, 10u}) {
        const std::string context = prose(mb << 20, 11);
        const auto start = std::chrono::steady_clock::now();
        const yelto::DraftDecoder decoder(context, "");
        const double built = since(start);
        const auto draftStart = std::chrono::steady_clock::now();
        const auto proposal = decoder.draft("for each line of the", 8);
        const double drafted = since(draftStart);
        std::printf(
            "context %2zu MB: build %.3f s (%.1f MB/s), draft_continue %.6f s (%s, %zu tokens), peak %.1f "
            "MB\n",
            mb, built, static_cast<double>(context.size()) / 1e6 / built, drafted, proposal.source.c_str(),
            proposal.tokens.size(), peakMB());
    }
    const std::string context = prose(1u << 20, 11);
    std::string target;
    for (unsigned seed = 12; yelto::DraftDecoder::tokenize(target).size() < 100000; ++seed)
        target += prose(64u << 10, seed);
    const std::vector<std::string_view> tokens = yelto::DraftDecoder::tokenize(target);
    const std::string cut(
        target.data(), static_cast<std::size_t>(tokens[99999].data() + tokens[99999].size() - target.data()));
    const yelto::DraftDecoder decoder(context, "");
    const auto start = std::chrono::steady_clock::now();
    const auto m = decoder.simulate(cut);
    const double seconds = since(start);
    std::printf(
        "draft_simulate %lld tokens: %.3f s, %lld steps, acceptance %.1f%%, speed-up %.2f, peak %.1f MB\n",
        static_cast<long long>(m.targetTokens), seconds, static_cast<long long>(m.verificationSteps),
        m.acceptanceRate * 100, m.estimatedSpeedup, peakMB());
    return 0;
}
