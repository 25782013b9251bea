// What a render-html child printed, as ui_render_check reads it: a document that decodes must
// encode and decode again to the same value.

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "core/output.h"
#include "fuzz_input.h"
#include "media/html_renderer.h"

using namespace yelto;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto output = HTMLRenderer::Output::decode(fuzz::text(data, size));
    if (!output) return 0;
    const auto again = HTMLRenderer::Output::decode(Output::json(output->json()));
    if (!again || !(*again == *output)) std::abort();
    return 0;
}
