// The deep search index-file reader over any bytes: it accepts or refuses with a YeltoError,
// never reads past the end, and what it accepts writes back to a file it reads the same way.

#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_input.h"
#include "retrieval/deep_search.h"

using namespace yelto;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string bytes(fuzz::text(data, size));
    fuzz::allowingYeltoError([&] {
        std::string_view vectors;
        const DeepIndexFile::Record record = DeepIndexFile::parse(bytes, vectors);
        if (vectors.size() != record.passages.size() * static_cast<std::size_t>(record.dimensions) * 4)
            fuzz::fail("the vector block does not match the passages");
        const std::string again = DeepIndexFile::encode(record, vectors);
        std::string_view vectorsAgain;
        const DeepIndexFile::Record reread = DeepIndexFile::parse(again, vectorsAgain);
        if (vectorsAgain != vectors || reread.passages != record.passages || reread.files != record.files)
            fuzz::fail("an accepted file does not read back the same");
    });
    return 0;
}
