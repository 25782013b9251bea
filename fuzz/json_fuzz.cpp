// The JSON reader: any bytes either fail to parse or give a value that writes and reads back
// as the same value.

#include <cstddef>
#include <cstdint>

#include "core/json.h"
#include "core/utf8.h"
#include "fuzz_input.h"

using namespace yelto;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input = fuzz::text(data, size);
    JSONParseError error;
    const std::optional<JSONValue> value = parseJSON(input, &error);
    if (!value) {
        if (error.offset > input.size()) fuzz::fail("error offset past the end");
        return 0;
    }
    for (const bool pretty : {false, true}) {
        const std::optional<std::string> written = writeJSON(*value, {.pretty = pretty});
        if (!written) fuzz::fail("a parsed value does not write");
        if (!utf8::isValid(*written)) fuzz::fail("written JSON is not UTF-8");
        const std::optional<JSONValue> again = parseJSON(*written);
        if (!again) fuzz::fail("written JSON does not parse");
        if (*again != *value) fuzz::fail("written JSON reads back as another value");
    }
    if (const auto* object = value->objectValue(); object && utf8::isValid(input)) {
        for (const auto& [key, member] : *object) {
            const auto raw = rawTopLevelMember(input, key);
            if (!raw) fuzz::fail("a top-level member has no raw text");
            const auto reread = parseJSON(*raw);
            if (!reread || *reread != member) fuzz::fail("raw member text reads as another value");
        }
    }
    return 0;
}
