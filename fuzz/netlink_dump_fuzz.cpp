// rtnetlink dump messages: any bytes parse without reading past the buffer, and a route's links
// come only from what the bytes hold.

#include <cstddef>
#include <cstdint>

#include "companion/net_probe.h"
#include "fuzz_input.h"

using namespace yelto;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    NetProbe::DumpState state;
    NetProbe::parse(fuzz::text(data, size), state);
    if (state.links.size() > size / 16 + 1 || state.routes.size() > size / 16 + 1) fuzz::fail("more records than bytes");
    (void)NetProbe::satisfied(state);
    return 0;
}
