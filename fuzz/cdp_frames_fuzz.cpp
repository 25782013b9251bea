// The browser's side of a render over the DevTools pipe: the first byte picks the page's
// switches and how the rest is cut; the rest is what the browser writes, handed over in pieces
// of 1 to 97 bytes with 50 ms passing between them, then ticks until the session ends. A
// finished session must hold a PNG; nothing may throw.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz_input.h"
#include "media/render_session.h"

using namespace yelto;
using namespace std::chrono_literals;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    RenderSession session({.html = "<p>x</p>",
                           .width = 100,
                           .height = 80,
                           .dark = (data[0] & 2) != 0,
                           .longText = (data[0] & 1) != 0,
                           .loadWait = 200ms});
    std::string_view rest = fuzz::text(data + 1, size - 1);
    unsigned cut = data[0] >> 2;
    auto now = RenderSession::Clock::time_point{};
    std::string send;
    bool going = session.step({}, now, send);
    while (going && !rest.empty()) {
        const std::size_t n = std::min<std::size_t>(rest.size(), 1 + cut % 97);
        cut = cut * 31 + 7;
        going = session.step(rest.substr(0, n), now, send);
        rest.remove_prefix(n);
        now += 50ms;
        send.clear();
    }
    for (int i = 0; going && i < 40; ++i) {
        going = session.step({}, now, send);
        now += 50ms;
        send.clear();
    }
    if (session.finished() && !session.png().starts_with("\x89PNG")) std::abort();
    if (session.finished() && session.failed()) std::abort();
    return 0;
}
