// connect's Codex merge: the existing config.toml before the first NUL, the program path after
// it (a fixed one when there is no NUL).

#include <cstddef>
#include <cstdint>

#include "cli/connect.h"
#include "fuzz_input.h"

using namespace yelto;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input = fuzz::text(data, size);
    const auto split = fuzz::splitAtNUL(input);
    const std::string_view existing = split.first;
    const std::string_view binary = existing.size() == input.size() ? "/usr/local/bin/yelto" : split.second;
    fuzz::allowingYeltoError([&] { (void)Connect::mergeCodexTOML(existing, binary); });
    return 0;
}
