// Slims one file the way slim_prompt does (default options): reads it whole, writes the slimmed
// text to standard output and the notes with the slimming time to standard error.
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "context/token_diet.h"

int main(int argc, char** argv) {
    if (argc < 2) {
        std::cerr << "usage: slim_bench FILE\n";
        return 1;
    }
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        std::perror(argv[1]);
        return 1;
    }
    std::ostringstream bytes;
    bytes << in.rdbuf();
    const std::string text = std::move(bytes).str();

    const auto start = std::chrono::steady_clock::now();
    const yelto::SlimResult result = yelto::PromptSlimmer::slim(text, yelto::SlimOptions{});
    const auto ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    std::fwrite(result.text.data(), 1, result.text.size(), stdout);
    std::cerr << "slim " << ms << " ms, tokens " << result.tokensBefore << " -> " << result.tokensAfter;
    for (const std::string& note : result.changes) std::cerr << " | " << note;
    std::cerr << "\n";
    return 0;
}
