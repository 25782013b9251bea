// The dotted-name resolver shared by the claim checkers: the written name before the first NUL,
// a file's text after it, resolved under a few paths.

#include <cstddef>
#include <cstdint>
#include <optional>

#include "fuzz_input.h"
#include "text/qualified_names.h"

using namespace yelto;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto [written, text] = fuzz::splitAtNUL(fuzz::text(data, size));
    const std::optional<QualifiedNames::Name> name = QualifiedNames::parse(written);
    if (!name) return 0;
    if (name->member.empty()) fuzz::fail("a name without a member");
    if (name->owner && name->owner->empty()) fuzz::fail("an empty owner");
    for (const char* path : {"", "a.py", "pkg/mod/__init__.py", "x/y.go", "/"})
        (void)QualifiedNames::definedIn(*name, path, text);
    (void)QualifiedNames::declaresOwner(text, name->member);
    return 0;
}
