#include "screen/accessibility_walk.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace yelto {
namespace {

using ScreenState::Point;

// An element built in the test; counts the attribute reads it is asked for.
struct Fake final : AccessibleNode {
    std::map<std::string, std::string, std::less<>> strings;
    std::map<std::string, bool, std::less<>> booleans;
    std::optional<Rect> rect = Rect{10, 10, 50, 20};
    std::vector<std::shared_ptr<Fake>> kids;
    mutable std::vector<std::string> reads;

    std::optional<std::string> stringAttribute(std::string_view name) const override {
        reads.emplace_back(name);
        const auto found = strings.find(name);
        if (found == strings.end()) return std::nullopt;
        return found->second;
    }
    std::optional<bool> booleanAttribute(std::string_view name) const override {
        reads.emplace_back(name);
        const auto found = booleans.find(name);
        if (found == booleans.end()) return std::nullopt;
        return found->second;
    }
    std::optional<Rect> frame() const override { return rect; }
    std::size_t childCount() const override { return kids.size(); }
    std::unique_ptr<AccessibleNode> child(std::size_t i) const override {
        // A view of the shared child, so reads are counted on the original.
        struct View final : AccessibleNode {
            std::shared_ptr<Fake> node;
            std::optional<std::string> stringAttribute(std::string_view n) const override {
                return node->stringAttribute(n);
            }
            std::optional<bool> booleanAttribute(std::string_view n) const override {
                return node->booleanAttribute(n);
            }
            std::optional<Rect> frame() const override { return node->frame(); }
            std::size_t childCount() const override { return node->childCount(); }
            std::unique_ptr<AccessibleNode> child(std::size_t j) const override { return node->child(j); }
        };
        auto view = std::make_unique<View>();
        view->node = kids[i];
        return view;
    }
};

std::shared_ptr<Fake> node(std::string role, std::map<std::string, std::string, std::less<>> strings = {},
                           std::vector<std::shared_ptr<Fake>> kids = {}) {
    auto n = std::make_shared<Fake>();
    if (!role.empty()) n->strings["AXRole"] = std::move(role);
    for (auto& [k, v] : strings) n->strings[k] = v;
    n->kids = std::move(kids);
    return n;
}

std::vector<UIElement> walked(const Fake& root, std::int64_t max = 250, Point origin = {0, 0}) {
    std::vector<UIElement> out;
    std::int64_t count = 0;
    ScreenState::walk(root, origin, 0, count, max, out);
    return out;
}

std::vector<std::string> texts(const std::vector<UIElement>& elements) {
    std::vector<std::string> list;
    for (const auto& e : elements) list.push_back(e.role + ":" + e.text);
    return list;
}

TEST(RoleTable, HoldsNineteenRows) {
    const auto& table = ScreenState::roleNames();
    EXPECT_EQ(table.size(), 19u);
    EXPECT_EQ(table.at("AXCell"), "text");
    EXPECT_EQ(table.at("AXDisclosureTriangle"), "button");
    EXPECT_EQ(table.at("AXRadioGroup"), "other");
}

TEST(ElementText, LabelsValuesAndPasswords) {
    const std::string long400(400, 'a');
    const struct {
        std::map<std::string, std::string, std::less<>> strings;
        bool password;
        std::string expected;
    } cases[] = {
        {{{"AXTitle", "Name"}, {"AXValue", "  Kim  \n"}}, false, "Name: Kim"},
        {{{"AXTitle", "Same"}, {"AXValue", "Same"}}, false, "Same"},
        {{{"AXDescription", "Close"}}, false, "Close"},
        {{{"AXTitle", "  "}, {"AXDescription", "Described"}}, false, "Described"},
        {{{"AXValue", "only value"}}, false, "only value"},
        {{}, false, ""},
        {{{"AXTitle", "Password"}, {"AXValue", "hunter2"}}, true, "Password (값 숨김)"},
        {{{"AXValue", "hunter2"}}, true, "암호 (값 숨김)"},
        {{{"AXValue", long400}}, false, std::string(300, 'a') + "…"},
        {{{"AXValue", std::string(300, 'b')}}, false, std::string(300, 'b')},
        {{{"AXValue", std::string(150, 'x') + std::string(200, ' ') + "y"}},
         false,
         std::string(150, 'x') + std::string(150, ' ') + "…"},
    };
    for (const auto& c : cases) {
        Fake f;
        f.strings = c.strings;
        EXPECT_EQ(ScreenState::elementText(f, c.password), c.expected);
        if (c.password) {
            EXPECT_EQ(std::count(f.reads.begin(), f.reads.end(), "AXValue"), 0);
        }
    }
}

TEST(Walk, KeepsWhatAPersonSees) {
    auto root = node(
        "", {},
        {
            node("AXButton"),      // empty button: kept
            node("AXStaticText"),  // empty text: not kept
            node("AXLink"),
            node("AXImage"),  // empty link, image: not kept
            node("AXGroup", {}, {node("AXStaticText", {{"AXValue", "inside a group"}})}),
            node("AXCell", {{"AXTitle", "cell"}}, {node("AXStaticText", {{"AXValue", "hidden in cell"}})}),
            node("AXSecureTextField", {{"AXTitle", "PIN"}, {"AXValue", "1234"}}),
            node("AXTextField", {{"AXSubrole", "AXSecureTextField"}, {"AXValue", "9999"}},
                 {node("AXStaticText", {{"AXValue", "below a field"}})}),
            node("AXCheckBox"),
            node("AXUnknownThing", {{"AXTitle", "unknown"}}),
        });
    const auto elements = walked(*root);
    EXPECT_EQ(texts(elements), (std::vector<std::string>{"button:", "text:inside a group", "text:cell",
                                                         "secure_field:PIN (값 숨김)",
                                                         "secure_field:암호 (값 숨김)", "checkbox:"}));
    for (const auto& child : root->kids) {
        if (child->strings.count("AXValue") &&
            (child->strings["AXValue"] == "1234" || child->strings["AXValue"] == "9999")) {
            EXPECT_EQ(std::count(child->reads.begin(), child->reads.end(), "AXValue"), 0);
        }
    }
}

TEST(Walk, PositionsFramesAndFlags) {
    auto ok = node("AXButton", {{"AXTitle", "OK"}});
    ok->rect = Rect{110.7, 220.9, 60.5, 24.2};
    ok->booleans = {{"AXEnabled", false}, {"AXFocused", true}};
    auto plain = node("AXButton", {{"AXTitle", "Plain"}});
    plain->booleans = {{"AXEnabled", true}, {"AXFocused", false}};
    auto thinText =
        node("AXStaticText", {{"AXValue", "thin"}}, {node("AXStaticText", {{"AXValue", "under thin"}})});
    thinText->rect = Rect{0, 0, 1, 30};
    auto noFrame =
        node("AXStaticText", {{"AXValue", "no frame"}}, {node("AXButton", {{"AXTitle", "under no frame"}})});
    noFrame->rect.reset();
    auto broken = node("AXButton", {{"AXTitle", "broken"}});
    broken->rect = Rect{std::nan(""), 0, 10, 10};
    auto infinite = node("AXButton", {{"AXTitle", "infinite"}});
    infinite->rect = Rect{0, 0, HUGE_VAL, 10};
    auto negative = node("AXButton", {{"AXTitle", "negative"}});
    negative->rect = Rect{0, 0, -20, 10};
    auto far = node("AXButton", {{"AXTitle", "far"}});
    far->rect = Rect{1e300, 0, 10, 10};
    auto root = node("", {}, {ok, plain, thinText, noFrame, broken, infinite, negative, far});

    const auto elements = walked(*root, 250, Point{100, 200});
    ASSERT_EQ(texts(elements), (std::vector<std::string>{"button:OK", "button:Plain", "text:under thin",
                                                         "button:under no frame"}));
    EXPECT_EQ(elements[0], (UIElement{"button", "OK", 10, 20, 60, 24, false, true}));
    EXPECT_FALSE(elements[1].enabled.has_value());
    EXPECT_FALSE(elements[1].focused.has_value());
    EXPECT_EQ(elements[2].x, -90);
    // Flags are read only for kept elements.
    EXPECT_EQ(std::count(thinText->reads.begin(), thinText->reads.end(), "AXEnabled"), 0);
}

TEST(Walk, LimitsOfDepthVisitsAndElements) {
    // A chain of 40 groups, each holding a text at its own depth.
    std::shared_ptr<Fake> chain;
    for (int depth = 39; depth >= 0; --depth) {
        std::vector<std::shared_ptr<Fake>> kids{
            node("AXStaticText", {{"AXValue", "depth " + std::to_string(depth + 1)}})};
        if (chain) kids.push_back(chain);
        chain = node("AXGroup", {}, kids);
    }
    const auto deep = walked(*chain);
    ASSERT_EQ(deep.size(), 29u);
    EXPECT_EQ(deep.back().text, "depth 29");

    auto flat = node("", {}, {});
    for (int i = 0; i < 10; ++i)
        flat->kids.push_back(node("AXButton", {{"AXTitle", "b" + std::to_string(i)}}));
    EXPECT_EQ(texts(walked(*flat, 1)), (std::vector<std::string>{"button:b0"}));
    EXPECT_TRUE(walked(*flat, 0).empty());
    EXPECT_TRUE(walked(*flat, -5).empty());
    EXPECT_EQ(walked(*flat, std::numeric_limits<std::int64_t>::max()).size(), 10u);

    // 8 × max visits: with max 2, 16 elements are visited, so only the 15 groups after the
    // root are seen and no button behind them.
    auto busy = node("", {}, {});
    for (int i = 0; i < 20; ++i) busy->kids.push_back(node("AXGroup"));
    busy->kids.push_back(node("AXButton", {{"AXTitle", "late"}}));
    EXPECT_TRUE(walked(*busy, 2).empty());
    EXPECT_EQ(walked(*busy, 3).size(), 1u);
    EXPECT_EQ(ScreenState::visitBudget(std::numeric_limits<std::int64_t>::max()),
              std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ(ScreenState::visitBudget(-1), 0);
}

TEST(BestWindow, FrameAndTitle) {
    std::vector<std::unique_ptr<AccessibleNode>> windows;
    auto add = [&](std::optional<Rect> rect, std::string title) {
        auto w = std::make_unique<Fake>();
        w->rect = rect;
        if (!title.empty()) w->strings["AXTitle"] = title;
        windows.push_back(std::move(w));
    };
    const Rect frame{100, 100, 800, 600};
    EXPECT_EQ(ScreenState::bestWindow(windows, frame, "Doc"), std::nullopt);
    add(std::nullopt, "Other");
    EXPECT_EQ(ScreenState::bestWindow(windows, frame, "Doc"), 0u);  // the only one
    add(std::nullopt, "Doc");
    EXPECT_EQ(ScreenState::bestWindow(windows, frame, "Doc"), 0u);  // none has a frame
    add(Rect{100, 100, 800, 600}, "Another");                       // exact frame, other title: 50
    add(Rect{130, 100, 800, 600}, "Doc");                           // 30 points off, same title: 30
    EXPECT_EQ(ScreenState::bestWindow(windows, frame, "Doc"), 3u);
    add(Rect{130, 100, 800, 600}, "Doc");  // a tie keeps the earlier
    EXPECT_EQ(ScreenState::bestWindow(windows, frame, "Doc"), 3u);
}

TEST(OCRDecision, AskedRefusedOrShortText) {
    const std::vector<UIElement> short39{{"text", std::string(39, 'a'), 0, 0, 5, 5, {}, {}}};
    const std::vector<UIElement> enough40{
        {"text", std::string(20, 'a'), 0, 0, 5, 5, {}, {}},
        {"text", "가나다라마바사아자차카타파하가나다라마바", 0, 0, 5, 5, {}, {}}};
    EXPECT_EQ(ScreenState::textLength(enough40), 40);
    EXPECT_TRUE(ScreenState::runsOCR(std::nullopt, short39));
    EXPECT_FALSE(ScreenState::runsOCR(std::nullopt, enough40));
    EXPECT_TRUE(ScreenState::runsOCR(true, enough40));
    EXPECT_FALSE(ScreenState::runsOCR(false, short39));
    EXPECT_TRUE(ScreenState::runsOCR(std::nullopt, {}));
}

}  // namespace
}  // namespace yelto
