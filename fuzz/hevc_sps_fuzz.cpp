// The HEVC parameter-set reader and the HEIF box walk that runs it: a decoder configuration
// record, length-prefixed units, sequence parameter sets and whole containers, all in bounds.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz_input.h"
#include "platform/heif_image.h"
#include "platform/hevc_parameters.h"

using namespace yelto;

namespace {

bool inside(std::string_view part, std::string_view whole) {
    return part.empty() || (part.data() >= whole.data() && part.data() + part.size() <= whole.data() + whole.size());
}

void checkUnit(std::string_view unit) {
    if (const auto size = HEVC::pictureSize(unit)) {
        if (size->width < 0 || size->height < 0) fuzz::fail("a negative picture size");
        const auto block = size->minCodingBlock;
        if (block != 8 && block != 16 && block != 32 && block != 64) fuzz::fail("a coding block that is no power of two");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input = fuzz::text(data, size);
    checkUnit(input);
    if (const auto configuration = HEVC::decoderConfiguration(input)) {
        if (configuration->lengthSize < 1 || configuration->lengthSize > 4) fuzz::fail("a length size out of range");
        for (const std::string_view unit : configuration->units) {
            if (!inside(unit, input)) fuzz::fail("a unit outside the record");
            checkUnit(unit);
        }
    }
    for (int length = 1; length <= 4; ++length)
        if (const auto units = HEVC::units(input, length))
            for (const std::string_view unit : *units)
                if (!inside(unit, input)) fuzz::fail("a unit outside the stream");
    HEIF::codedSizesFit(input, 100'000'000);
    HEIF::codedSizesFit(input, 100'000'000, true);
    return 0;
}
