#include "fuzz_input.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace yelto::fuzz {

namespace {

// A plain array: no destructor runs before the removal at exit.
char folderPath[] = "/tmp/yelto-fuzz-input-XXXXXX";

}  // namespace

std::string inputFile(std::string_view bytes) {
    static const bool made = [] {
        if (!::mkdtemp(folderPath)) std::abort();
        std::atexit([] { std::filesystem::remove_all(folderPath); });
        return true;
    }();
    (void)made;
    const std::string path = std::string(folderPath) + "/input";
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return path;
}

void fail(std::string_view what) {
    std::fprintf(stderr, "fuzz invariant broken: %.*s\n", static_cast<int>(what.size()), what.data());
    std::abort();
}

}  // namespace yelto::fuzz
