#include "companion/usage_rings.h"

#include <cmath>
#include <limits>

namespace yelto {

RingsStyle RingPresets::minimal(bool limited) {
    return {limited ? 18.0 : 20.0, 2.2, 1.2, UsageColors::white, 12, 0};
}

namespace UsageRings {

long long percent(double fraction) {
    const double rounded = std::round(fraction * 100);
    if (std::isnan(rounded)) return 0;
    // 2^63 itself is out of range; every double below it converts exactly.
    if (rounded >= 9223372036854775808.0) return std::numeric_limits<long long>::max();
    if (rounded <= -9223372036854775808.0) return std::numeric_limits<long long>::min();
    return static_cast<long long>(rounded);
}

std::string percentText(double fraction) { return std::to_string(percent(fraction)) + "%"; }

std::optional<EngineUsage> busiestEngine(const std::vector<EngineUsage>& engines) {
    if (engines.empty()) return std::nullopt;
    const EngineUsage* best = &engines.front();
    for (const EngineUsage& engine : engines)
        if (engine.value > best->value) best = &engine;
    return *best;
}

std::string label(const std::vector<EngineUsage>& engines) {
    std::string text;
    for (const EngineUsage& engine : engines) {
        if (!text.empty()) text += ", ";
        text += engine.name + " " + percentText(engine.value);
    }
    return text;
}

void draw(DisplayList& list, double x, double y, const RingsStyle& style, const std::vector<EngineUsage>& engines,
          const std::optional<std::string>& centerText) {
    const double cx = x + style.size / 2;
    const double cy = y + style.size / 2;
    for (std::size_t i = 0; i < engines.size(); ++i) {
        const double inset = style.lineWidth / 2 + (style.lineWidth + style.gap) * static_cast<double>(i);
        const double radius = style.size / 2 - inset;
        DisplayItem track{.kind = DisplayItem::Kind::track, .x = cx, .y = cy, .radius = radius,
                          .lineWidth = style.lineWidth, .color = engines[i].color.withOpacity(0.35)};
        list.items.push_back(track);
        DisplayItem arc = track;
        arc.kind = DisplayItem::Kind::arc;
        arc.color = engines[i].color;
        // NaN fails the comparison and draws the stub, as a value of 0 does.
        arc.trim = engines[i].value > 0.02 ? engines[i].value : 0.02;
        list.items.push_back(arc);
    }
    if (centerText) {
        const double inset = style.centerInset + 3 * style.lineWidth + 2 * style.gap;
        const double lineHeight = style.centerSize * 1.25;
        list.items.push_back({.kind = DisplayItem::Kind::text, .x = x + inset, .y = cy - lineHeight / 2,
                              .width = std::max(0.0, style.size - 2 * inset), .height = lineHeight,
                              .color = style.centerColor, .text = *centerText,
                              .font = {.size = style.centerSize, .weight = 700}, .align = TextAlign::center});
    }
}

}  // namespace UsageRings

}  // namespace yelto
