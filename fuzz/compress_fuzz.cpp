// The compressor. The first four bytes pick head, tail, context and the line cap; keywords,
// one per line, stand before the first NUL after them, and the text to compress follows. The
// text read from a file in pieces must compress as the text does.

#include <cstddef>
#include <cstdint>

#include "core/files.h"
#include "core/json.h"
#include "fuzz_input.h"
#include "text/compressor.h"

using namespace yelto;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 4) return 0;
    CompressOptions options;
    options.head = data[0] % 16;
    options.tail = data[1] % 32;
    options.context = data[2] % 8;
    options.maxLines = data[3];
    const auto [keywordText, body] = fuzz::splitAtNUL(fuzz::text(data + 4, size - 4));
    if (!keywordText.empty())
        for (std::string& word : fuzz::pieces(keywordText, '\n'))
            if (!word.empty()) options.keywords.push_back(std::move(word));

    const CompressResult result = Compressor::compress(body, options);
    if (result.keptLines != static_cast<std::int64_t>(result.lines.size())) fuzz::fail("kept line count");
    for (std::size_t i = 0; i < result.lines.size(); ++i) {
        const std::int64_t line = result.lines[i].line;
        if (line < 1 || line > result.originalLines) fuzz::fail("a kept line outside the input");
        if (i > 0 && line <= result.lines[i - 1].line) fuzz::fail("kept lines out of order");
    }
    (void)result.text();
    fuzz::allowingYeltoError([&] {
        if (CompressResult::fromJSON(result.toJSON()) != result) fuzz::fail("a result does not survive its JSON form");
    });

    StreamedFile file(fuzz::inputFile(body));
    if (Compressor::compressFile(file, options) != result) fuzz::fail("a file read in pieces compresses unlike its text");
    return 0;
}
