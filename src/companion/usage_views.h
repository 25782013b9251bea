#pragma once

#include <optional>
#include <string>
#include <vector>

#include "companion/display_list.h"
#include "companion/usage_rings.h"
#include "companion/usage_snapshot.h"

namespace yelto {

enum class WidgetFamily { small, medium };
enum class ColorScheme { dark, light };

// The desktop widget: 170 × 170 pt (small) or 364 × 170 pt (medium), 16 pt margins, 20 pt
// corners, the background's opacity kept as the drawing's alpha.
namespace UsageWidgetView {

// The three rings in the scheme's palette, grey while switched off; values unchanged.
std::vector<EngineUsage> engines(const UsageSnapshot& entry, ColorScheme scheme);
// gpuWatts with one decimal place and a point whatever the locale, then "W": "12.4W".
std::string wattsText(double watts);
DisplayList build(const UsageSnapshot& entry, WidgetFamily family, ColorScheme scheme, const TextMeasure& measure);

}  // namespace UsageWidgetView

// The live activity's presentations, always on black. Its state is a snapshot without the date.
enum class LivePresentation { banner, expanded, compact, minimal };

namespace LiveActivityView {

// The three rings with values clamped to 0..1, grey at opacity 0.45 while switched off.
std::vector<EngineUsage> engines(const UsageSnapshot& state);
// The figure with exactly one fraction digit in the numeric locale of the environment
// (LC_ALL, LC_NUMERIC, LANG; the C locale writes a point).
std::string localWatts(double watts);
// The same for a named locale ("de_DE"), for callers that know it.
std::string localWatts(double watts, const std::string& locale);
// The banner is 364 pt wide; limited makes the minimal rings 18 pt.
DisplayList build(const UsageSnapshot& state, LivePresentation presentation, bool limited, const TextMeasure& measure);

}  // namespace LiveActivityView

}  // namespace yelto
