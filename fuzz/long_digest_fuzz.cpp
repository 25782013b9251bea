// The long digest's chunker and batcher. The first byte picks the chunk budget; the text follows.
// On valid UTF-8 every chunk stands in the text, in order, and the batches keep some note.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/utf8.h"
#include "fuzz_input.h"
#include "retrieval/long_digest.h"

using namespace yelto;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const std::int64_t budget = 1 + data[0] % 64;
    const std::string_view text = fuzz::text(data + 1, size - 1);
    const std::vector<LongDigest::Chunk> chunks = LongDigest::chunks(text, "f.md", budget);
    if (!utf8::isValid(text)) return 0;  // invalid bytes read as U+FFFD, so no chunk is a piece
    std::size_t at = 0;
    std::vector<std::string> notes;
    for (const LongDigest::Chunk& chunk : chunks) {
        const std::size_t found = text.find(chunk.text, at);
        if (found == std::string_view::npos) fuzz::fail("a chunk that is not a piece of the text, in order");
        at = found + chunk.text.size();
        notes.push_back(chunk.text);
    }
    std::size_t held = 0;
    for (const std::string& batch : LongDigest::batches(notes, budget)) held += batch.size();
    std::size_t total = 0;
    for (const std::string& note : notes) total += note.size();
    if (!notes.empty() && held == 0 && total > 0) fuzz::fail("batches dropped every note");
    return 0;
}
