// Bytes as the photo index file: the decoder gives entries or a usage error, and entries it gives
// are written back to text that decodes to the same entries.

#include <cmath>
#include <cstddef>
#include <cstdint>

#include "fuzz_input.h"
#include "vision/photo_index.h"

using namespace yelto;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto value = parseJSON(fuzz::text(data, size));
    if (!value) return 0;
    fuzz::allowingYeltoError([&] {
        const auto entries = PhotoJSON::entries(*value);
        for (const auto& entry : entries) {
            if (entry.vector)
                for (const float x : *entry.vector)
                    if (!std::isfinite(x)) return;  // a number beyond float range cannot be written back
        }
        const std::string text = PhotoJSON::entries(entries);
        const auto again = parseJSON(text);
        if (!again) fuzz::fail("the index writer gave invalid JSON");
        if (PhotoJSON::entries(*again) != entries) fuzz::fail("the index does not read back as written");
    });
    return 0;
}
