#include "companion/usage_views.h"

#include <unicode/numfmt.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "companion/widget_l10n.h"
#include "l10n/l10n.h"

namespace yelto {

namespace {

constexpr const char* popoverURL = "yelto://popover";
constexpr Color statusOn{48, 209, 88};
constexpr Color statusOffDot{99, 99, 102};
constexpr Color rowName{209, 209, 214};
constexpr Color zeroPercent{229, 229, 234};
constexpr Color black{0, 0, 0};

DisplayItem textItem(std::string text, const FontStyle& font, const Color& color, double x, double centerY,
                     double width, double height, TextAlign align = TextAlign::leading) {
    return {.kind = DisplayItem::Kind::text, .x = x, .y = centerY - height / 2, .width = std::max(0.0, width),
            .height = height, .color = color, .text = std::move(text), .font = font, .align = align};
}

DisplayItem dotItem(double cx, double cy, double diameter, const Color& color) {
    return {.kind = DisplayItem::Kind::dot, .x = cx, .y = cy, .width = diameter, .color = color};
}

std::vector<EngineUsage> engineList(const std::optional<std::string>& lang, double neural, double accelerator,
                                    double gpu, const Color (&colors)[3]) {
    return {{WidgetL10n::text("widget.part.neural", lang), neural, colors[0]},
            {WidgetL10n::text("widget.part.accelerator", lang), accelerator, colors[1]},
            {"GPU", gpu, colors[2]}};
}

// What stands for a figure that was not measured.
constexpr const char* noFigure = "—";

std::string figureText(const UsageSnapshot& entry, double value) {
    return entry.measured ? UsageRings::percentText(value) : noFigure;
}

std::optional<std::string> centerPercent(const UsageSnapshot& entry, const std::vector<EngineUsage>& engines) {
    if (!entry.measured) return noFigure;
    const auto busiest = UsageRings::busiestEngine(engines);
    return busiest ? std::optional(UsageRings::percentText(busiest->value)) : std::nullopt;
}

}  // namespace

namespace UsageWidgetView {

std::vector<EngineUsage> engines(const UsageSnapshot& entry, ColorScheme scheme) {
    const bool dark = scheme == ColorScheme::dark;
    Color colors[3] = {dark ? UsageColors::neural : Color{18, 168, 119},
                       dark ? UsageColors::accelerator : Color{155, 77, 255},
                       dark ? UsageColors::gpu : Color{224, 138, 16}};
    if (!entry.enabled || !entry.measured) std::fill(std::begin(colors), std::end(colors), UsageColors::offGrey);
    return engineList(entry.lang, entry.neuralEngine, entry.accelerator, entry.gpu, colors);
}

std::string wattsText(double watts) {
    char buffer[64];
    // snprintf follows LC_NUMERIC, which this program never sets: the point stays.
    std::snprintf(buffer, sizeof buffer, "%.1fW", watts);
    return buffer;
}

DisplayList build(const UsageSnapshot& entry, WidgetFamily family, ColorScheme scheme, const TextMeasure& measure) {
    const bool dark = scheme == ColorScheme::dark;
    const Color primary = dark ? UsageColors::white : Color{28, 28, 30};
    const Color secondary = dark ? Color{209, 209, 214} : Color{58, 58, 60};
    const bool medium = family != WidgetFamily::small;
    DisplayList list;
    list.width = medium ? 364 : 170;
    list.height = 170;
    list.url = popoverURL;
    list.items.push_back({.kind = DisplayItem::Kind::background, .width = list.width, .height = list.height,
                          .radius = 20,
                          .color = dark ? Color{20, 20, 24, 0.85} : Color{255, 255, 255, 0.8}});
    const double margin = 16;
    const double x0 = margin;
    const double y0 = margin;
    const double contentWidth = list.width - 2 * margin;
    const double contentHeight = list.height - 2 * margin;

    const std::vector<EngineUsage> rings = engines(entry, scheme);
    list.accessibleName = entry.measured ? UsageRings::label(rings) : WidgetL10n::text("widget.empty", entry.lang);

    // Header: dot, brand, flexible space, power (the empty state's note without figures).
    const FontStyle brandFont{.size = 12, .weight = 600};
    const FontStyle powerFont{.size = 12, .weight = 400, .tabularDigits = true};
    const std::string brand = WidgetL10n::text("widget.brand", entry.lang);
    const std::string power = entry.measured ? (medium ? "GPU " : "") + wattsText(entry.gpuWatts)
                                             : WidgetL10n::text("widget.empty", entry.lang);
    const TextExtent brandSize = measure(brand, brandFont);
    const TextExtent powerSize = measure(power, powerFont);
    const double headerHeight = std::max({6.0, brandSize.height, powerSize.height});
    const double headerMid = y0 + headerHeight / 2;
    const double powerWidth = std::min(powerSize.width, std::max(0.0, contentWidth - 15));
    const double brandWidth = std::min(brandSize.width, std::max(0.0, contentWidth - 15 - powerWidth));

    // The middle: rings, and in the medium size the engine rows.
    const RingsStyle style = [&] {
        RingsStyle s = medium ? RingPresets::widgetMedium : RingPresets::widgetSmall;
        s.centerColor = primary;
        return s;
    }();
    const FontStyle nameFont{.size = 13, .weight = 400};
    const FontStyle percentFont{.size = 15, .weight = 700, .tabularDigits = true};
    double rowHeight = 6;
    for (const EngineUsage& ring : rings)
        rowHeight = std::max({rowHeight, measure(ring.name, nameFont).height,
                              measure(figureText(entry, ring.value), percentFont).height});
    const double rowsHeight = medium ? 3 * rowHeight + 2 * 11 : 0;
    const double middleHeight = std::max(style.size, rowsHeight);

    // Two flexible spacers, at least 6 and at least 0, share what is left equally.
    const double spare = std::max(0.0, contentHeight - headerHeight - middleHeight - 6);
    const double middleY = y0 + headerHeight + 6 + spare / 2;

    list.items.push_back(dotItem(x0 + 3, headerMid, 6, entry.enabled ? statusOn : UsageColors::offGrey));
    list.items.push_back(textItem(brand, brandFont, primary, x0 + 11, headerMid, brandWidth, brandSize.height));
    list.items.push_back(textItem(power, powerFont, secondary, x0 + contentWidth - powerWidth, headerMid, powerWidth,
                                  powerSize.height, TextAlign::trailing));

    const std::optional<std::string> center = centerPercent(entry, rings);
    if (!medium) {
        UsageRings::draw(list, x0 + (contentWidth - style.size) / 2, middleY + (middleHeight - style.size) / 2, style,
                         rings, center);
        return list;
    }
    UsageRings::draw(list, x0, middleY + (middleHeight - style.size) / 2, style, rings, center);
    const double rowsX = x0 + style.size + 22;
    const double rowsWidth = contentWidth - style.size - 22;
    double rowY = middleY + (middleHeight - rowsHeight) / 2;
    for (const EngineUsage& ring : rings) {
        const double mid = rowY + rowHeight / 2;
        const std::string percent = figureText(entry, ring.value);
        const TextExtent percentSize = measure(percent, percentFont);
        const TextExtent nameSize = measure(ring.name, nameFont);
        const double percentWidth = std::min(percentSize.width, std::max(0.0, rowsWidth - 18));
        const double nameWidth = std::min(nameSize.width, std::max(0.0, rowsWidth - 18 - percentWidth));
        list.items.push_back(dotItem(rowsX + 3, mid, 6, ring.color));
        list.items.push_back(textItem(ring.name, nameFont, secondary, rowsX + 12, mid, nameWidth, nameSize.height));
        list.items.push_back(textItem(percent, percentFont, primary, rowsX + rowsWidth - percentWidth, mid,
                                      percentWidth, percentSize.height, TextAlign::trailing));
        rowY += rowHeight + 11;
    }
    return list;
}

}  // namespace UsageWidgetView

namespace LiveActivityView {

namespace {

double unitClamp(double x) { return std::isnan(x) ? 0 : std::clamp(x, 0.0, 1.0); }

std::optional<std::string> language(const UsageSnapshot& state) { return state.lang ? state.lang : "en"; }

// A horizontal group laid out from its measured parts, drawn once its place is known.
struct Group {
    double width = 0;
    double height = 0;
    std::vector<DisplayItem> items;  // positioned from (0, middle line 0)

    void place(DisplayList& list, double x, double middle) const {
        for (DisplayItem item : items) {
            item.x += x;
            item.y += middle;
            list.items.push_back(std::move(item));
        }
    }
};

Color statusColor(bool enabled) { return enabled ? UsageColors::neural : statusOffDot; }

Group brandGroup(const UsageSnapshot& state, const TextMeasure& measure) {
    Group g;
    g.items.push_back(dotItem(3, 0, 6, statusColor(state.enabled)));
    g.width = 6 + 5;
    g.height = 6;
    const FontStyle brandFont{.size = 14, .weight = 600};
    const std::string brand = WidgetL10n::text("widget.brand", language(state));
    const TextExtent size = measure(brand, brandFont);
    g.items.push_back(textItem(brand, brandFont, UsageColors::white, g.width, 0, size.width, size.height));
    g.width += size.width;
    g.height = std::max(g.height, size.height);
    if (!state.enabled || !state.measured) {
        const FontStyle offFont{.size = 10, .weight = 400};
        const std::string off = WidgetL10n::text(state.enabled ? "widget.empty" : "widget.off", language(state));
        const TextExtent offSize = measure(off, offFont);
        g.width += 5;
        g.items.push_back(textItem(off, offFont, UsageColors::muted, g.width, 0, offSize.width, offSize.height));
        g.width += offSize.width;
        g.height = std::max(g.height, offSize.height);
    }
    return g;
}

Group wattsGroup(const UsageSnapshot& state, const TextMeasure& measure) {
    Group g;
    g.items.push_back({.kind = DisplayItem::Kind::bolt, .x = 0, .y = -5, .width = 7, .height = 10,
                       .color = UsageColors::gpu});
    g.width = 7 + 3;
    g.height = 10;
    const FontStyle figureFont{.size = 13, .weight = 600, .tabularDigits = true};
    const std::string figure = state.measured ? localWatts(state.gpuWatts) : noFigure;
    const TextExtent figureSize = measure(figure, figureFont);
    g.items.push_back(textItem(figure, figureFont, UsageColors::white, g.width, 0, figureSize.width, figureSize.height));
    g.width += figureSize.width;
    g.height = std::max({g.height, figureSize.height});
    if (!state.measured) return g;
    g.width += 3;
    const FontStyle unitFont{.size = 11, .weight = 400};
    const TextExtent unitSize = measure("W", unitFont);
    g.items.push_back(textItem("W", unitFont, UsageColors::muted, g.width, 0, unitSize.width, unitSize.height));
    g.width += unitSize.width;
    g.height = std::max({g.height, figureSize.height, unitSize.height});
    return g;
}

Group ringsRow(const UsageSnapshot& state, const std::vector<EngineUsage>& rings, const TextMeasure& measure) {
    const RingsStyle style = RingPresets::liveBanner;
    const FontStyle nameFont{.size = 11, .weight = 500};
    const FontStyle percentFont{.size = 13, .weight = 700, .tabularDigits = true};
    double rowHeight = 6;
    for (const EngineUsage& ring : rings)
        rowHeight = std::max({rowHeight, measure(ring.name, nameFont).height,
                              measure(figureText(state, ring.value), percentFont).height});
    const double rowsHeight = 3 * rowHeight + 2 * 7;
    Group g;
    g.width = style.size + 20 + 6 + 6 + 62 + 6 + 40;
    g.height = std::max(style.size, rowsHeight);
    DisplayList drawn;
    UsageRings::draw(drawn, 0, -style.size / 2, style, rings, centerPercent(state, rings));
    g.items = std::move(drawn.items);
    const double rowsX = style.size + 20;
    double rowY = -rowsHeight / 2;
    for (const EngineUsage& ring : rings) {
        const double mid = rowY + rowHeight / 2;
        const std::string percent = figureText(state, ring.value);
        g.items.push_back(dotItem(rowsX + 3, mid, 6, ring.color));
        g.items.push_back(textItem(ring.name, nameFont, rowName, rowsX + 12, mid, 62, measure(ring.name, nameFont).height));
        g.items.push_back(textItem(percent, percentFont,
                                   state.measured && UsageRings::percent(ring.value) != 0 ? UsageColors::white
                                                                                          : UsageColors::muted,
                                   rowsX + 12 + 62 + 6, mid, 40, measure(percent, percentFont).height,
                                   TextAlign::trailing));
        rowY += rowHeight + 7;
    }
    return g;
}

std::string accessibleName(const UsageSnapshot& state, const std::vector<EngineUsage>& rings) {
    const std::string status = WidgetL10n::text(state.enabled ? "widget.status.on" : "widget.status.off", language(state));
    if (!state.measured) return status + ", " + WidgetL10n::text("widget.empty", language(state));
    return status + ", GPU " + localWatts(state.gpuWatts) + " W, " + UsageRings::label(rings);
}

}  // namespace

std::vector<EngineUsage> engines(const UsageSnapshot& state) {
    Color colors[3] = {UsageColors::neural, UsageColors::accelerator, UsageColors::gpu};
    if (!state.enabled || !state.measured)
        std::fill(std::begin(colors), std::end(colors), UsageColors::offGrey.withOpacity(0.45));
    return engineList(language(state), unitClamp(state.neuralEngine), unitClamp(state.accelerator),
                      unitClamp(state.gpu), colors);
}

std::string localWatts(double watts, const std::string& locale) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::NumberFormat> format(icu::NumberFormat::createInstance(icu::Locale(locale.c_str()), status));
    if (U_FAILURE(status) || !format) {
        char buffer[64];
        std::snprintf(buffer, sizeof buffer, "%.1f", watts);
        return buffer;
    }
    format->setMinimumFractionDigits(1);
    format->setMaximumFractionDigits(1);
    icu::UnicodeString text;
    format->format(watts, text);
    std::string out;
    text.toUTF8String(out);
    return out;
}

std::string localWatts(double watts) {
    std::string locale = "en";
    for (const char* name : {"LC_ALL", "LC_NUMERIC", "LANG"})
        if (const char* value = std::getenv(name); value && *value) {
            locale = L10n::localeLanguageTag(value).value_or("en");
            break;
        }
    return localWatts(watts, locale);
}

DisplayList build(const UsageSnapshot& state, LivePresentation presentation, bool limited, const TextMeasure& measure) {
    const std::vector<EngineUsage> rings = engines(state);
    DisplayList list;
    list.url = popoverURL;
    list.accessibleName = accessibleName(state, rings);
    auto background = [&](double radius) {
        list.items.insert(list.items.begin(), {.kind = DisplayItem::Kind::background, .width = list.width,
                                               .height = list.height, .radius = radius, .color = black});
    };
    switch (presentation) {
    case LivePresentation::banner:
    case LivePresentation::expanded: {
        const bool banner = presentation == LivePresentation::banner;
        const Group brand = brandGroup(state, measure);
        const Group watts = wattsGroup(state, measure);
        const Group row = ringsRow(state, rings, measure);
        list.width = 364;
        const double top = banner ? 12 : 6;
        const double headerHeight = std::max(brand.height, watts.height);
        const double rowTop = top + headerHeight + 10;
        list.height = rowTop + row.height + (banner ? 12 : 8);
        brand.place(list, 12, top + headerHeight / 2);
        watts.place(list, list.width - (banner ? 12 : 14) - watts.width, top + headerHeight / 2);
        row.place(list, (list.width - row.width) / 2, rowTop + row.height / 2);
        background(banner ? 0 : 28);
        break;
    }
    case LivePresentation::compact: {
        list.width = 126;
        list.height = 36;
        const RingsStyle style = RingPresets::islandCompact;
        UsageRings::draw(list, 10, (list.height - style.size) / 2, style, rings, std::nullopt);
        const EngineUsage busiest = UsageRings::busiestEngine(rings).value_or(EngineUsage{});
        const FontStyle font{.size = 12, .weight = 600, .tabularDigits = true, .rounded = true};
        const std::string percent = figureText(state, busiest.value);
        const TextExtent size = measure(percent, font);
        const double dotX = list.width - 12 - 2.5;
        list.items.push_back(textItem(percent, font, busiest.value == 0 || !state.measured ? zeroPercent : busiest.color,
                                      dotX - 2.5 - 4 - size.width, list.height / 2, size.width, size.height,
                                      TextAlign::trailing));
        list.items.push_back(dotItem(dotX, list.height / 2, 5, statusColor(state.enabled)));
        background(18);
        break;
    }
    case LivePresentation::minimal: {
        list.width = 36;
        list.height = 36;
        const RingsStyle style = RingPresets::minimal(limited);
        UsageRings::draw(list, (list.width - style.size) / 2, (list.height - style.size) / 2, style, rings, std::nullopt);
        background(18);
        break;
    }
    }
    return list;
}

}  // namespace LiveActivityView

}  // namespace yelto
