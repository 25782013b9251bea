// Compresses one file the way `yelto compress` does: reads it whole, prints the layout to
// standard output and a statistics line with the compression time to standard error.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>
#include <string_view>

#include "text/compressor.h"

int main(int argc, char** argv) {
    if (argc < 2) {
        std::cerr << "usage: compress_bench FILE [-k WORD]... [--max-lines N] [--repeat N]\n";
        return 1;
    }
    yelto::CompressOptions options;
    int repeat = 1;
    for (int i = 2; i + 1 < argc; i += 2) {
        const std::string flag = argv[i];
        if (flag == "-k") options.keywords.push_back(argv[i + 1]);
        if (flag == "--max-lines") options.maxLines = std::atoll(argv[i + 1]);
        if (flag == "--repeat") repeat = std::max(1, std::atoi(argv[i + 1]));
    }
    std::FILE* in = std::fopen(argv[1], "rb");
    if (!in) {
        std::perror(argv[1]);
        return 1;
    }
    std::fseek(in, 0, SEEK_END);
    const auto size = static_cast<std::size_t>(std::ftell(in));
    std::fseek(in, 0, SEEK_SET);
    const std::unique_ptr<char[]> bytes(new char[size]);
    const std::string_view text(bytes.get(), std::fread(bytes.get(), 1, size, in));
    std::fclose(in);

    // The fastest of `repeat` runs, to see past a busy machine.
    yelto::CompressResult result;
    double seconds = 0;
    for (int r = 0; r < repeat; ++r) {
        const auto start = std::chrono::steady_clock::now();
        result = yelto::Compressor::compress(text, options);
        const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        seconds = r == 0 ? s : std::min(seconds, s);
    }

    const std::string layout = result.text();
    std::fwrite(layout.data(), 1, layout.size(), stdout);
    std::fputc('\n', stdout);
    std::fprintf(stderr, "lines %lld -> %lld, tokens %lld -> %lld, compress %.3f s (%.0f MB/s)\n",
                 static_cast<long long>(result.originalLines), static_cast<long long>(result.keptLines),
                 static_cast<long long>(result.estimatedTokensBefore),
                 static_cast<long long>(result.estimatedTokensAfter), seconds,
                 static_cast<double>(text.size()) / 1e6 / seconds);
    return 0;
}
