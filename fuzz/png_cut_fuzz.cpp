// The row-by-row PNG cutter over arbitrary file bytes: a file it takes is cut into tiles that
// decode to their rectangles' sizes; anything else fails with a YeltoError.

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include "core/error.h"
#include "fuzz_input.h"
#include "platform/png_stream.h"

using namespace yelto;
namespace fs = std::filesystem;

namespace {

const fs::path& scratch() {
    static const fs::path dir = [] {
        std::string pattern = (fs::temp_directory_path() / "yelto-fuzz-png-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) std::abort();
        return fs::path(pattern);
    }();
    return dir;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const fs::path input = scratch() / "in.png";
    std::ofstream(input, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    const auto sizeOf = PNGStream::streamableSize(input);
    if (!sizeOf || sizeOf->width > 4096 || sizeOf->height > 4096) return 0;
    const std::int64_t w = sizeOf->width, h = sizeOf->height;
    std::vector<PNGStream::Cut> cuts{{0, 0, (w + 1) / 2, (h + 1) / 2, scratch() / "t0.png"}, {w / 2, h / 2, w, h, scratch() / "t1.png"}};
    std::error_code error;
    try {
        PNGStream::cut(input, cuts);
        for (const auto& c : cuts) {
            const auto tile = PNGStream::streamableSize(c.file);
            if (!tile || tile->width != c.x1 - c.x0 || tile->height != c.y1 - c.y0) fuzz::fail("a tile of its rectangle's size");
        }
    } catch (const YeltoError&) {
        // damaged data
    }
    for (const auto& c : cuts) fs::remove(c.file, error);
    return 0;
}
