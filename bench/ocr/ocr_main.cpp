// Recognises the images named on the command line with one ocr_image call and writes, per
// image, its path, a tab and its text with line breaks as spaces to standard output.
// With --calls N the same call is made N times in this process, as `yelto mcp` serves a client
// that calls again (its engines are kept between calls), and the readings of the last one are
// written; standard error gets "call K seconds S cpu C" for each (C: user + system seconds).
// Usage: ocr_bench [--calls N] LANGUAGES PATH...   (LANGUAGES like ko-KR,en-US)

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

#include "core/error.h"
#include "ocr/ocr_result.h"
#include "ocr_screen/ocr_tools.h"

#include "../support/cpu_seconds.h"

int main(int argc, char** argv) {
    int calls = 1;
    if (argc > 2 && std::string(argv[1]) == "--calls") {
        calls = std::atoi(argv[2]);
        argv += 2;
        argc -= 2;
    }
    if (argc < 3 || calls < 1) {
        std::cerr << "usage: ocr_bench [--calls N] LANGUAGES PATH...\n";
        return 1;
    }
    using namespace yelto;
    JSONValue::Array languages;
    std::string list = argv[1];
    for (std::size_t start = 0; start <= list.size();) {
        const std::size_t comma = std::min(list.find(',', start), list.size());
        languages.push_back(list.substr(start, comma - start));
        start = comma + 1;
    }
    JSONValue::Array paths;
    for (int i = 2; i < argc; ++i) paths.push_back(std::string(argv[i]));

    const OCRImageTool tool;
    MCPToolResult result;
    for (int call = 1; call <= calls; ++call) {
        const auto start = std::chrono::steady_clock::now();
        const double cpuBefore = bench::cpuSeconds();
        try {
            result = tool.call(
                {{"paths", JSONValue(paths)}, {"languages", JSONValue(languages)}, {"format", "json"}});
        } catch (const YeltoError& e) {
            std::cerr << e.message() << "\n";
            return 4;
        }
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        std::fprintf(stderr, "call %d seconds %.3f cpu %.3f\n", call, seconds, bench::cpuSeconds() - cpuBefore);
    }

    const JSONValue* results = result.structured ? result.structured->get("results") : nullptr;
    if (results && results->arrayValue()) {
        for (const auto& value : *results->arrayValue()) {
            const auto r = OCRResult::fromJSON(value);
            if (!r) continue;
            std::string text = r->text();
            for (char& c : text)
                if (c == '\n') c = ' ';
            std::cout << r->source << '\t' << text << '\n';
        }
    }
    return 0;
}
