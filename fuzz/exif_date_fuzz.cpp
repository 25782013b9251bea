// The capture-date rule of the photo indexer: the input is a flags byte and the two raw values
// (DateTimeOriginal, then the TIFF DateTime) split at the first NUL. A date comes back only from
// a value of exactly two space-separated parts, as those parts joined by "T" with no space left.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "fuzz_input.h"
#include "media/photo_indexer.h"

using namespace yelto;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::uint8_t flags = data[0];
    const std::string text(fuzz::text(data + 1, size - 1));
    const std::size_t nul = text.find('\0');
    Exif::Fields fields;
    if (flags & 1) fields.dateTimeOriginal = text.substr(0, nul);
    if (flags & 2) fields.dateTime = nul == std::string::npos ? std::string() : text.substr(nul + 1);
    const auto date = PhotoIndexer::exifDate(fields);
    const std::optional<std::string>& raw = fields.dateTimeOriginal ? fields.dateTimeOriginal : fields.dateTime;
    if (!raw) {
        if (date) fuzz::fail("a date without a value");
        return 0;
    }
    if (!date) return 0;
    if (date->find(' ') != std::string::npos) fuzz::fail("a space left in the date");
    const auto spaces = static_cast<std::size_t>(std::count(raw->begin(), raw->end(), ' '));
    if (date->size() != raw->size() - spaces + 1) fuzz::fail("the date is not the two parts joined by T");
    return 0;
}
