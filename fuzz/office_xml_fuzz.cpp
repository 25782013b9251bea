// The attachment reader's XML part reader over any text: it never throws, every finding has a
// kind, and a part holding a document type declaration adds only a line break to the text.

#include <cstddef>
#include <cstdint>

#include "egress/attachment_reader.h"
#include "fuzz_input.h"

using namespace yelto;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input = fuzz::text(data, size);
    OfficeReader reader;
    reader.read(input, "word/document.xml");
    for (const XrayHit& hit : reader.hits)
        if (hit.kind.empty() || hit.location.empty()) fuzz::fail("a finding without kind or location");
    if (input.find("<!DOCTYPE") != std::string_view::npos && reader.text != "\n") fuzz::fail("a DOCTYPE part was parsed");
    return 0;
}
