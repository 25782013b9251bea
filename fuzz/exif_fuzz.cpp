// The EXIF reader on the bytes of any file: never throws, and the capture time it hands on is
// either absent or an RFC 3339 date-time.

#include <cstddef>
#include <cstdint>

#include "fuzz_input.h"
#include "media/shot_analyzer.h"
#include "platform/exif_reader.h"

using namespace yelto;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const Exif::Fields fields = Exif::readData(fuzz::text(data, size));
    if (const auto date = ShotAnalyzer::date(fields)) {
        if (date->size() < 20 || (*date)[10] != 'T') fuzz::fail("a capture time that is not RFC 3339");
    }
    return 0;
}
