// bigdata_sql's readers of outside text: the read-only check and the canonical number forms.

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_input.h"
#include "power/big_sql.h"

using namespace yelto;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input = fuzz::text(data, size);
    // A separator only passes inside a literal, a quoted name or a comment.
    if (BigData::readOnlyQuery(input) && input.find(';') != std::string_view::npos &&
        input.find_first_of("'\"") == std::string_view::npos && input.find("--") == std::string_view::npos &&
        input.find("/*") == std::string_view::npos)
        fuzz::fail("a separator passed");
    if (const auto value = BigData::canonicalInteger(input); value && std::to_string(*value) != input)
        fuzz::fail("an integer that does not print back");
    (void)BigData::canonicalReal(input);
    return 0;
}
