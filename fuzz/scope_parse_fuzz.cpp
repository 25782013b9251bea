// The scope guard's command-line parser, and path resolution of the words it finds.

#include <cstddef>
#include <cstdint>

#include "fuzz_input.h"
#include "privacy/scope_guard.h"

using namespace yelto;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto parts = ScopeGuard::parse(fuzz::text(data, size));
    for (const auto& part : parts)
        for (const auto& word : part.words) {
            const std::string resolved = ScopeGuard::resolve(word, "/work/project");
            if (resolved.empty() || resolved.front() != '/') fuzz::fail("a resolved path is not absolute");
        }
    return 0;
}
