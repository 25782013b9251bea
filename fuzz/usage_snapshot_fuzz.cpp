// usage.json: any bytes either fail to decode or give a snapshot that encodes and decodes back
// to itself and lays out in every family, scheme and presentation with finite geometry.

#include <cmath>
#include <cstddef>
#include <cstdint>

#include "companion/usage_views.h"
#include "fuzz_input.h"

using namespace yelto;

namespace {

TextExtent measure(std::string_view text, const FontStyle& font) {
    return {0.5 * font.size * static_cast<double>(text.size()), 1.2 * font.size};
}

void check(const DisplayList& list) {
    if (!(list.width > 0) || !(list.height > 0)) fuzz::fail("an empty canvas");
    for (const DisplayItem& item : list.items)
        if (!std::isfinite(item.x) || !std::isfinite(item.y) || !std::isfinite(item.width) || !std::isfinite(item.radius))
            fuzz::fail("geometry that is not finite");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::optional<UsageSnapshot> snapshot = UsageSnapshots::decode(fuzz::text(data, size));
    if (!snapshot) return 0;
    const auto again = UsageSnapshots::decode(UsageSnapshots::encode(*snapshot));
    if (!again || !(*again == *snapshot)) fuzz::fail("a snapshot does not read back as itself");
    for (const WidgetFamily family : {WidgetFamily::small, WidgetFamily::medium})
        for (const ColorScheme scheme : {ColorScheme::dark, ColorScheme::light})
            check(UsageWidgetView::build(*snapshot, family, scheme, measure));
    for (const LivePresentation p :
         {LivePresentation::banner, LivePresentation::expanded, LivePresentation::compact, LivePresentation::minimal})
        check(LiveActivityView::build(*snapshot, p, size % 2 == 0, measure));
    return 0;
}
