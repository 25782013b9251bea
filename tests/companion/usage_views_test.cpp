#include "companion/usage_views.h"

#include <gtest/gtest.h>

#include <limits>

#include "core/scoped_env.h"

namespace yelto {
namespace {

// Half an em per byte: enough for layouts to be checked without fonts.
TextExtent fixedMeasure(std::string_view text, const FontStyle& font) {
    return {0.5 * font.size * static_cast<double>(text.size()), 1.2 * font.size};
}

std::vector<const DisplayItem*> itemsOf(const DisplayList& list, DisplayItem::Kind kind) {
    std::vector<const DisplayItem*> found;
    for (const DisplayItem& item : list.items)
        if (item.kind == kind) found.push_back(&item);
    return found;
}

const DisplayItem* textOf(const DisplayList& list, std::string_view text) {
    for (const DisplayItem& item : list.items)
        if (item.kind == DisplayItem::Kind::text && item.text == text) return &item;
    return nullptr;
}

UsageSnapshot placeholderAt(double date = 0) {
    UsageSnapshot s = UsageSnapshots::placeholder();
    s.date = date;
    return s;
}

TEST(UsageRings, PercentText) {
    const double inf = std::numeric_limits<double>::infinity();
    const std::vector<std::pair<double, std::string>> cases = {
        {0.625, "63%"}, {-0.004, "0%"}, {0, "0%"}, {0.62, "62%"}, {1.3, "130%"}, {1.4, "140%"}, {-0.3, "-30%"},
        {1e300, "9223372036854775807%"}, {-1e300, "-9223372036854775808%"}, {inf, "9223372036854775807%"},
        {std::numeric_limits<double>::quiet_NaN(), "0%"},
    };
    for (const auto& [fraction, expected] : cases) EXPECT_EQ(UsageRings::percentText(fraction), expected) << fraction;
}

TEST(UsageRings, BusiestEngineTakesTheEarliestOfTies) {
    EXPECT_FALSE(UsageRings::busiestEngine({}));
    EXPECT_EQ(UsageRings::busiestEngine({{"a", 0.3, {}}, {"b", 0.3, {}}, {"c", 0.1, {}}})->name, "a");
    EXPECT_EQ(UsageRings::busiestEngine({{"a", 0.5, {}}, {"b", 0.5, {}}, {"c", 0.5, {}}})->name, "a");
    EXPECT_EQ(UsageRings::busiestEngine({{"a", 0.1, {}}, {"b", 0.2, {}}, {"c", 0.2, {}}})->name, "b");
}

TEST(UsageRings, GeometryOfTheLiveBannerPreset) {
    DisplayList list;
    const std::vector<EngineUsage> engines = {{"N", 0, UsageColors::neural}, {"A", 0.5, UsageColors::accelerator},
                                              {"G", 1.4, UsageColors::gpu}};
    UsageRings::draw(list, 0, 0, RingPresets::liveBanner, engines, "140%");
    const auto tracks = itemsOf(list, DisplayItem::Kind::track);
    const auto arcs = itemsOf(list, DisplayItem::Kind::arc);
    ASSERT_EQ(tracks.size(), 3u);
    ASSERT_EQ(arcs.size(), 3u);
    const double insets[] = {2.5, 10.5, 18.5};
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_DOUBLE_EQ(tracks[i]->x, 30);
        EXPECT_DOUBLE_EQ(tracks[i]->y, 30);
        EXPECT_DOUBLE_EQ(30 - tracks[i]->radius, insets[i]);
        EXPECT_DOUBLE_EQ(tracks[i]->lineWidth, 5);
        EXPECT_DOUBLE_EQ(tracks[i]->color.opacity, 0.35);
        EXPECT_EQ(arcs[i]->color, engines[i].color);
        EXPECT_DOUBLE_EQ(arcs[i]->radius, tracks[i]->radius);
    }
    EXPECT_DOUBLE_EQ(arcs[0]->trim, 0.02);  // a stub for 0
    EXPECT_DOUBLE_EQ(arcs[1]->trim, 0.5);
    EXPECT_DOUBLE_EQ(arcs[2]->trim, 1.4);  // no upper bound: a full ring
    const DisplayItem* center = textOf(list, "140%");
    ASSERT_NE(center, nullptr);
    EXPECT_DOUBLE_EQ(center->x, 21);
    EXPECT_DOUBLE_EQ(center->width, 60 - 2 * 21);
    EXPECT_EQ(center->font.weight, 700);
    EXPECT_DOUBLE_EQ(center->minimumScale, 0.6);

    DisplayList empty;
    UsageRings::draw(empty, 0, 0, RingPresets::liveBanner, {}, "x");
    EXPECT_EQ(empty.items.size(), 1u);
    EXPECT_EQ(UsageRings::label({}), "");
}

TEST(UsageWidgetView, DarkSmallPlaceholder) {
    const DisplayList list =
        UsageWidgetView::build(placeholderAt(), WidgetFamily::small, ColorScheme::dark, fixedMeasure);
    EXPECT_EQ(list.width, 170);
    EXPECT_EQ(list.height, 170);
    EXPECT_EQ(list.url, "yelto://popover");
    ASSERT_EQ(list.items.front().kind, DisplayItem::Kind::background);
    EXPECT_EQ(list.items.front().color, (Color{20, 20, 24, 0.85}));
    EXPECT_EQ(list.items.front().radius, 20);
    EXPECT_EQ(itemsOf(list, DisplayItem::Kind::dot).front()->color, (Color{48, 209, 88}));
    ASSERT_NE(textOf(list, "Yelto"), nullptr);
    EXPECT_EQ(textOf(list, "Yelto")->color, UsageColors::white);
    EXPECT_EQ(textOf(list, "Yelto")->x, 16 + 11);
    ASSERT_NE(textOf(list, "12.4W"), nullptr);
    EXPECT_EQ(textOf(list, "12.4W")->x + textOf(list, "12.4W")->width, 170 - 16);  // at the right margin
    EXPECT_TRUE(textOf(list, "12.4W")->font.tabularDigits);
    ASSERT_NE(textOf(list, "62%"), nullptr);
    const auto arcs = itemsOf(list, DisplayItem::Kind::arc);
    ASSERT_EQ(arcs.size(), 3u);
    EXPECT_EQ(arcs[0]->color, UsageColors::neural);
    EXPECT_EQ(arcs[1]->color, UsageColors::accelerator);
    EXPECT_EQ(arcs[2]->color, UsageColors::gpu);
    EXPECT_DOUBLE_EQ(arcs[0]->x, 85);  // centred across the full width
    EXPECT_DOUBLE_EQ(arcs[0]->radius, 50 - 4);
    EXPECT_EQ(list.accessibleName, "Neural Engine 62%, AI Accelerator 18%, GPU 41%");
}

TEST(UsageWidgetView, LightMediumRows) {
    const DisplayList list =
        UsageWidgetView::build(placeholderAt(), WidgetFamily::medium, ColorScheme::light, fixedMeasure);
    EXPECT_EQ(list.width, 364);
    EXPECT_EQ(list.items.front().color, (Color{255, 255, 255, 0.8}));
    ASSERT_NE(textOf(list, "GPU 12.4W"), nullptr);
    EXPECT_EQ(textOf(list, "GPU 12.4W")->color, (Color{58, 58, 60}));
    for (const char* name : {"Neural Engine", "AI Accelerator", "GPU"}) {
        ASSERT_NE(textOf(list, name), nullptr) << name;
        EXPECT_EQ(textOf(list, name)->color, (Color{58, 58, 60}));
        EXPECT_EQ(textOf(list, name)->font.size, 13);
    }
    for (const char* percent : {"18%", "41%"}) {
        ASSERT_NE(textOf(list, percent), nullptr);
        EXPECT_EQ(textOf(list, percent)->color, (Color{28, 28, 30}));
        EXPECT_EQ(textOf(list, percent)->font.size, 15);
        EXPECT_EQ(textOf(list, percent)->x + textOf(list, percent)->width, 364 - 16);
    }
    const auto arcs = itemsOf(list, DisplayItem::Kind::arc);
    EXPECT_EQ(arcs[0]->color, (Color{18, 168, 119}));
    EXPECT_DOUBLE_EQ(arcs[0]->lineWidth, 7.5);
    EXPECT_DOUBLE_EQ(arcs[0]->x, 16 + 48);
}

TEST(UsageWidgetView, SwitchedOffAndOutOfRangeFigures) {
    UsageSnapshot s = placeholderAt();
    s.enabled = false;
    s.gpu = 1.25;
    s.gpuWatts = 1234.56;
    s.lang = "de";
    const DisplayList list = UsageWidgetView::build(s, WidgetFamily::medium, ColorScheme::dark, fixedMeasure);
    for (const DisplayItem* dot : itemsOf(list, DisplayItem::Kind::dot)) EXPECT_EQ(dot->color, UsageColors::offGrey);
    for (const DisplayItem* arc : itemsOf(list, DisplayItem::Kind::arc)) EXPECT_EQ(arc->color, UsageColors::offGrey);
    EXPECT_DOUBLE_EQ(itemsOf(list, DisplayItem::Kind::arc)[2]->trim, 1.25);
    EXPECT_NE(textOf(list, "125%"), nullptr);  // centre and row
    EXPECT_NE(textOf(list, "GPU 1234.6W"), nullptr);
    EXPECT_NE(textOf(list, "KI-Beschleuniger"), nullptr);
    EXPECT_EQ(UsageWidgetView::wattsText(12.4), "12.4W");
}

TEST(UsageWidgetView, NoLanguageFollowsTheSystem) {
    test::ScopedEnv env;
    env.set("LANGUAGE", "fr");
    env.set("LANG", "fr_FR.UTF-8");
    env.unset("LC_ALL");
    env.unset("LC_MESSAGES");
    const DisplayList list = UsageWidgetView::build(placeholderAt(), WidgetFamily::medium, ColorScheme::dark, fixedMeasure);
    EXPECT_NE(textOf(list, "Accélérateur d’IA"), nullptr);
}

TEST(LiveActivityView, SwitchedOffClampedAndEnglishWithoutLanguage) {
    test::ScopedEnv env;
    env.set("LANGUAGE", "de");
    UsageSnapshot s = placeholderAt();
    s.enabled = false;
    s.gpu = 1.7;
    s.neuralEngine = -0.2;
    const DisplayList list = LiveActivityView::build(s, LivePresentation::banner, false, fixedMeasure);
    EXPECT_EQ(list.width, 364);
    EXPECT_EQ(list.items.front().color, (Color{0, 0, 0}));
    EXPECT_EQ(itemsOf(list, DisplayItem::Kind::dot).front()->color, (Color{99, 99, 102}));
    EXPECT_NE(textOf(list, "Off"), nullptr);
    EXPECT_EQ(list.accessibleName.rfind("Yelto Off, ", 0), 0u) << list.accessibleName;
    for (const DisplayItem* arc : itemsOf(list, DisplayItem::Kind::arc)) EXPECT_EQ(arc->color, (Color{142, 142, 147, 0.45}));
    EXPECT_DOUBLE_EQ(itemsOf(list, DisplayItem::Kind::arc)[0]->trim, 0.02);
    EXPECT_DOUBLE_EQ(itemsOf(list, DisplayItem::Kind::arc)[2]->trim, 1);
    ASSERT_NE(textOf(list, "0%"), nullptr);
    EXPECT_EQ(textOf(list, "0%")->color, UsageColors::muted);
    ASSERT_NE(textOf(list, "100%"), nullptr);
    EXPECT_EQ(textOf(list, "100%")->color, UsageColors::white);
    EXPECT_NE(textOf(list, "Neural Engine"), nullptr);

    s.lang = "ja";
    const DisplayList japanese = LiveActivityView::build(s, LivePresentation::expanded, false, fixedMeasure);
    EXPECT_NE(textOf(japanese, "オフ"), nullptr);
}

TEST(LiveActivityView, CompactAndMinimal) {
    UsageSnapshot s = placeholderAt();
    s.neuralEngine = 0.30;
    s.accelerator = 0.30;
    s.gpu = 0.10;
    const DisplayList compact = LiveActivityView::build(s, LivePresentation::compact, false, fixedMeasure);
    ASSERT_NE(textOf(compact, "30%"), nullptr);
    EXPECT_EQ(textOf(compact, "30%")->color, UsageColors::neural);
    EXPECT_TRUE(textOf(compact, "30%")->font.rounded);
    EXPECT_DOUBLE_EQ(itemsOf(compact, DisplayItem::Kind::arc)[0]->radius, 10 - 1.1);

    s.neuralEngine = s.accelerator = s.gpu = 0;
    const DisplayList idle = LiveActivityView::build(s, LivePresentation::compact, false, fixedMeasure);
    ASSERT_NE(textOf(idle, "0%"), nullptr);
    EXPECT_EQ(textOf(idle, "0%")->color, (Color{229, 229, 234}));

    EXPECT_DOUBLE_EQ(itemsOf(LiveActivityView::build(s, LivePresentation::minimal, true, fixedMeasure),
                             DisplayItem::Kind::track)[0]->radius, 9 - 1.1);
    EXPECT_DOUBLE_EQ(itemsOf(LiveActivityView::build(s, LivePresentation::minimal, false, fixedMeasure),
                             DisplayItem::Kind::track)[0]->radius, 10 - 1.1);
}

TEST(LiveActivityView, WattsInTheNumericLocale) {
    EXPECT_EQ(LiveActivityView::localWatts(12.46, "de_DE"), "12,5");
    EXPECT_EQ(LiveActivityView::localWatts(12.0, "en_US"), "12.0");
    test::ScopedEnv env;
    env.unset("LC_ALL");
    env.set("LC_NUMERIC", "de_DE.UTF-8");
    env.set("LANG", "en_US.UTF-8");
    EXPECT_EQ(LiveActivityView::localWatts(12.46), "12,5");
    env.set("LC_ALL", "C");
    EXPECT_EQ(LiveActivityView::localWatts(12.46), "12.5");
    UsageSnapshot s = placeholderAt();
    s.gpuWatts = 12.46;
    env.set("LC_ALL", "de_DE.UTF-8");
    const DisplayList list = LiveActivityView::build(s, LivePresentation::banner, false, fixedMeasure);
    EXPECT_NE(textOf(list, "12,5"), nullptr);
    EXPECT_NE(list.accessibleName.find("GPU 12,5 W"), std::string::npos) << list.accessibleName;
}

// Without usable figures every family and presentation shows the empty state: a dash for each
// figure and the note that nothing was measured, never the gallery's sample figures.
TEST(UsageViews, EmptyStateShowsNoFigures) {
    UsageSnapshot empty = UsageSnapshots::empty();
    empty.lang = "ko";
    EXPECT_FALSE(empty.measured);
    std::vector<std::pair<std::string, DisplayList>> lists;
    for (const WidgetFamily family : {WidgetFamily::small, WidgetFamily::medium})
        lists.emplace_back(family == WidgetFamily::small ? "small" : "medium",
                           UsageWidgetView::build(empty, family, ColorScheme::dark, fixedMeasure));
    const std::pair<const char*, LivePresentation> live[] = {{"banner", LivePresentation::banner},
                                                              {"expanded", LivePresentation::expanded},
                                                              {"compact", LivePresentation::compact},
                                                              {"minimal", LivePresentation::minimal}};
    for (const auto& [name, presentation] : live)
        lists.emplace_back(name, LiveActivityView::build(empty, presentation, false, fixedMeasure));
    for (const auto& [name, list] : lists) {
        SCOPED_TRACE(name);
        bool dash = false, note = false;
        for (const DisplayItem& item : list.items) {
            if (item.kind != DisplayItem::Kind::text) continue;
            EXPECT_EQ(item.text.find('%'), std::string::npos) << item.text;
            EXPECT_EQ(item.text.find_first_of("0123456789"), std::string::npos) << item.text;
            dash = dash || item.text == "—";
            note = note || item.text == "측정값 없음";
        }
        EXPECT_NE(list.accessibleName.find("측정값 없음"), std::string::npos) << list.accessibleName;
        EXPECT_EQ(list.accessibleName.find('%'), std::string::npos) << list.accessibleName;
        if (name == "minimal") continue;  // rings only
        EXPECT_TRUE(dash);
        if (name != "compact") {
            EXPECT_TRUE(note);
        }
    }
    // With real figures, figures.
    const DisplayList real = UsageWidgetView::build(placeholderAt(), WidgetFamily::small, ColorScheme::dark, fixedMeasure);
    EXPECT_TRUE(textOf(real, "62%"));
    EXPECT_FALSE(textOf(real, "—"));
}

}  // namespace
}  // namespace yelto
