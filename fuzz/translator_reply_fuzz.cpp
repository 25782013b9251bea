// The subtitle translator's reply reader: the first byte is the number of input lines, the rest
// the model's reply. The result holds at most that many translations, each one read from a line.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_input.h"
#include "media/local_subtitle_translator.h"

using namespace yelto;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::size_t count = data[0];
    const std::string_view reply = fuzz::text(data + 1, size - 1);
    const auto numbered = LocalSubtitleTranslator::readReply(reply);
    for (const auto& [number, text] : numbered) {
        if (text.find('\n') != std::string::npos) fuzz::fail("a translation spans lines");
        if (reply.find(text) == std::string_view::npos) fuzz::fail("a translation not in the reply");
    }
    const std::vector<std::string> out = LocalSubtitleTranslator::assemble(numbered, count);
    if (out.size() > count) fuzz::fail("more translations than lines");
    return 0;
}
