#include "fuzz_input.h"

#include <cstdio>
#include <cstdlib>

namespace yelto::fuzz {

void fail(std::string_view what) {
    std::fprintf(stderr, "fuzz invariant broken: %.*s\n", static_cast<int>(what.size()), what.data());
    std::abort();
}

}  // namespace yelto::fuzz
