#pragma once

#include <optional>
#include <string>
#include <vector>

#include "companion/display_list.h"

namespace yelto {

// One ring: an engine's name in the display language, its busy fraction and its colour.
struct EngineUsage {
    std::string name;
    double value = 0;
    Color color;
};

namespace UsageColors {
inline constexpr Color neural{52, 232, 165};
inline constexpr Color accelerator{200, 130, 255};
inline constexpr Color gpu{255, 179, 71};
inline constexpr Color muted{174, 174, 178};
inline constexpr Color white{255, 255, 255};
inline constexpr Color offGrey{142, 142, 147};
}  // namespace UsageColors

// The ring view's settings.
struct RingsStyle {
    double size = 0;
    double lineWidth = 0;
    double gap = 0;
    Color centerColor = UsageColors::white;
    double centerSize = 12;
    double centerInset = 0;
};

namespace RingPresets {
inline constexpr RingsStyle widgetSmall{100, 8, 4, UsageColors::white, 15, 4};
inline constexpr RingsStyle widgetMedium{96, 7.5, 4, UsageColors::white, 13, 4};
inline constexpr RingsStyle liveBanner{60, 5, 3, UsageColors::white, 12, 0};
inline constexpr RingsStyle islandCompact{20, 2.2, 1.2, UsageColors::white, 12, 0};
RingsStyle minimal(bool limited);
}  // namespace RingPresets

namespace UsageRings {

// The whole-number percentage, halves away from zero, and "%": 0.625 gives "63%". A figure
// beyond the 64-bit range saturates; not-a-number reads 0%.
std::string percentText(double fraction);
// The rounded percentage percentText writes.
long long percent(double fraction);
// The entry with the greatest value, the earliest on ties; none for an empty list.
std::optional<EngineUsage> busiestEngine(const std::vector<EngineUsage>& engines);
// "Neural Engine 62%, AI Accelerator 18%, GPU 41%".
std::string label(const std::vector<EngineUsage>& engines);

// Draws the rings into the square of side style.size at (x, y), index 0 outermost, with the
// optional centre text in the middle.
void draw(DisplayList& list, double x, double y, const RingsStyle& style, const std::vector<EngineUsage>& engines,
          const std::optional<std::string>& centerText);

}  // namespace UsageRings

}  // namespace yelto
