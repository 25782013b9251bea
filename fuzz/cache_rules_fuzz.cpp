// The semantic cache's text rules and its file decoder: two questions split at the first NUL;
// the first is also read as a namespace file.

#include <cstddef>
#include <cstdint>
#include <string>

#include "context/cache_rules.h"
#include "context/semantic_cache.h"
#include "core/json.h"
#include "fuzz_input.h"

using namespace yelto;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto [a, b] = fuzz::splitAtNUL(fuzz::text(data, size));

    (void)CacheRules::compatible(a, b);
    (void)CacheRules::compatible(b, a);
    if (CacheRules::facts(a).complete && !CacheRules::compatible(a, a)) fuzz::fail("a question differs from itself");
    (void)CacheRules::alternativesDiffer(a, b);

    const std::string safe = SemanticCache::safeName(a);
    if (safe.find_first_of("/.") != std::string::npos || safe.find('\0') != std::string::npos)
        fuzz::fail("a safe name leaves its folder");

    if (const auto value = parseJSON(a)) {
        if (const auto book = SemanticCache::Book::fromJSON(*value)) {
            const auto text = book->jsonText();
            const auto again = text ? parseJSON(*text) : std::nullopt;
            if (!again || !SemanticCache::Book::fromJSON(*again)) fuzz::fail("a decoded book does not decode again");
        }
    }
    return 0;
}
