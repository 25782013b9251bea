// The code map's index-file reader on what a corrupted or foreign codemap file holds. The text
// before the first NUL is read as an index file; whatever it decodes to must write back and read
// again as the same records. An input that opens with a NUL is one chunk element instead:
// repeated past the parallel reader's threshold it must give the same chunks as read on its own
// (a slow check, so it stays apart from the file inputs).

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "code/code_map_file.h"
#include "fuzz_input.h"

using namespace yelto;

namespace {

bool sameRecords(const CodeMap::Index& a, const CodeMap::Index& b) {
    if (a.root != b.root || a.embedder != b.embedder || a.files != b.files) return false;
    if (a.chunks.size() != b.chunks.size()) return false;
    for (std::size_t i = 0; i < a.chunks.size(); ++i)
        if (!a.chunks[i] || !b.chunks[i] || *a.chunks[i] != *b.chunks[i]) return false;
    return true;
}

void roundTrip(const CodeMap::Index& index) {
    const auto text = CodeIndexFile::encode(index);
    if (!text) return;  // a number that is not finite
    const auto again = CodeIndexFile::decode(*text);
    if (!again) fuzz::fail("a decoded index does not decode again");
    if (!sameRecords(index, *again)) fuzz::fail("a decoded index reads back otherwise");
}

// More chunks than the reader's threshold for reading them on several threads.
constexpr std::size_t kManyChunks = 4100;

std::string chunksFile(std::string_view element, std::size_t copies) {
    std::string out = R"({"root":"/r","embedder":"e","files":{},"chunks":[)";
    out.reserve(out.size() + copies * (element.size() + 1) + 2);
    for (std::size_t i = 0; i < copies; ++i) {
        if (i) out += ',';
        out += element;
    }
    return out + "]}";
}

// The element repeated must read as its own chunks repeated. An element that does not stay
// inside the array (two copies read otherwise than one copy twice) is not tried.
void repeatedChunk(std::string_view element) {
    if (element.empty() || element.size() > 160) return;
    const auto one = CodeIndexFile::decode(chunksFile(element, 1));
    const auto two = CodeIndexFile::decode(chunksFile(element, 2));
    if (!one || one->chunks.empty() || !two || two->chunks.size() != 2 * one->chunks.size()) return;
    const std::size_t per = one->chunks.size();
    const auto all = CodeIndexFile::decode(chunksFile(element, kManyChunks));
    if (!all) fuzz::fail("chunks that read alone fail among many");
    if (all->chunks.size() != kManyChunks * per) fuzz::fail("chunks lost among many");
    for (std::size_t i = 0; i < all->chunks.size(); ++i)
        if (*all->chunks[i] != *one->chunks[i % per]) fuzz::fail("a chunk reads otherwise among many");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto [file, element] = fuzz::splitAtNUL(fuzz::text(data, size));
    if (file.empty()) {
        repeatedChunk(element);
    } else if (const auto index = CodeIndexFile::decode(file)) {
        roundTrip(*index);
    }
    return 0;
}
