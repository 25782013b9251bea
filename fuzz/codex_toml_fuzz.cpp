// connect's Codex merge: the existing config.toml before the first NUL, the program path after
// it (a fixed one when there is no NUL).

#include <cstddef>
#include <cstdint>

#include "cli/connect.h"
#include "fuzz_input.h"

using namespace yelto;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto config = fuzz::configInput(fuzz::text(data, size));
    fuzz::allowingYeltoError([&] { (void)Connect::mergeCodexTOML(config.existing, config.binary); });
    return 0;
}
