// The personal-data parser's header, MIME body and date readers on one mail entity.

#include <cstddef>
#include <cstdint>

#include "core/utf8.h"
#include "fuzz_input.h"
#include "power/my_data.h"

using namespace yelto;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string entity = utf8::sanitize(fuzz::text(data, size));
    for (const auto& [name, value] : MyData::Parser::headers(entity)) {
        if (name.empty()) fuzz::fail("an empty header name");
        const std::optional<std::string> date = MyData::Parser::date(value);
        if (date && date->empty()) fuzz::fail("an empty date");
    }
    const auto [plain, text] = MyData::Parser::body(entity, 0);
    if (!utf8::isValid(text)) fuzz::fail("a body that is not UTF-8");
    (void)plain;
    return 0;
}
