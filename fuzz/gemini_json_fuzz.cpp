// connect's Gemini merge: the existing settings.json before the first NUL, the program path
// after it (a fixed one when there is no NUL). A merged file is always JSON.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "cli/connect.h"
#include "core/json.h"
#include "fuzz_input.h"

using namespace yelto;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto config = fuzz::configInput(fuzz::text(data, size));
    const std::string_view existing = config.existing, binary = config.binary;
    fuzz::allowingYeltoError([&] {
        const std::string merged = Connect::mergeJSON(std::string(existing), binary);
        if (!parseJSON(merged)) fuzz::fail("the merged file is not JSON");
    });
    return 0;
}
