// Recognises the images named on the command line with one ocr_image call and writes, per
// image, its path, a tab and its text with line breaks as spaces to standard output.
// Usage: ocr_bench LANGUAGES PATH...   (LANGUAGES like ko-KR,en-US)

#include <chrono>
#include <cstdio>
#include <iostream>
#include <string>

#include "core/error.h"
#include "ocr/ocr_result.h"
#include "ocr_screen/ocr_tools.h"

int main(int argc, char** argv) {
    if (argc < 3) {
        std::cerr << "usage: ocr_bench LANGUAGES PATH...\n";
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
    const auto start = std::chrono::steady_clock::now();
    MCPToolResult result;
    try {
        result = tool.call({{"paths", JSONValue(std::move(paths))},
                            {"languages", JSONValue(std::move(languages))},
                            {"format", "json"}});
    } catch (const YeltoError& e) {
        std::cerr << e.message() << "\n";
        return 4;
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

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
    std::fprintf(stderr, "seconds %.3f\n", seconds);
    return 0;
}
