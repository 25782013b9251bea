#include "vision/visual_diff.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/json.h"

namespace yelto {
namespace {

RGBAImage white(std::int64_t w, std::int64_t h) { return RGBAImage(w, h, 255, 255, 255); }

VisualDiffOptions noShift() {
    VisualDiffOptions options;
    options.ignoreAntialiasing = false;
    return options;
}

TEST(VisualDiffCompare, SameAndTextOnly) {
    const RGBAImage a = white(50, 40);
    const std::vector<ScreenText> texts = {{"Save", 0.1, 0.1, 0.2, 0.1}};
    VisualDiffReport r = VisualDiff::compare(a, a, texts, texts);
    EXPECT_EQ(r.verdict, "same");
    EXPECT_EQ(r.changedRatio, 0);
    EXPECT_TRUE(r.regions.empty());
    EXPECT_TRUE(r.textChanges.empty());
    EXPECT_EQ(VisualDiff::render(r, 10), "같음: 픽셀 0.00%, 영역 0개, 글자 변화 0개");

    r = VisualDiff::compare(a, a, texts, {{"Send", 0.1, 0.1, 0.2, 0.1}});
    EXPECT_EQ(r.verdict, "changed");
    EXPECT_EQ(r.textChanges, (std::vector<TextChange>{{"changed", "Save", "Send"}}));
    EXPECT_TRUE(r.regions.empty());
}

TEST(VisualDiffCompare, MinorRatioEdge) {
    const RGBAImage a = white(1000, 1000);
    RGBAImage b = a;
    b.fillRect(500, 500, 1, 1, 0, 0, 0);
    VisualDiffReport r = VisualDiff::compare(a, b, {}, {});
    EXPECT_EQ(r.verdict, "minor");
    EXPECT_EQ(r.changedRatio, 0.000001);
    EXPECT_EQ(r.regions, (std::vector<DiffRegion>{{500, 500, 1, 1, 1, {}, {}}}));
    b = a;
    b.fillRect(0, 0, 1000, 1, 0, 0, 0);  // 1000 pixels: the ratio equals minorRatio
    r = VisualDiff::compare(a, b, {}, {}, noShift());
    EXPECT_EQ(r.changedPixels, 1000);
    EXPECT_EQ(r.verdict, "changed");
}

TEST(VisualDiffCompare, SizeChanges) {
    VisualDiffReport r = VisualDiff::compare(white(20, 10), white(20, 11), {}, {});
    EXPECT_EQ(r.verdict, "changed");
    EXPECT_EQ(r.changedPixels, 20);
    EXPECT_TRUE(r.regions.empty());
    EXPECT_EQ(VisualDiff::render(r, 10), "바뀜: 픽셀 9.09%, 영역 0개, 글자 변화 0개\n크기 변경: 20×10 → 20×11");
    r = VisualDiff::compare(white(100, 10), white(10, 100), {}, {});
    EXPECT_EQ(r.changedPixels, 1800);
    EXPECT_GT(r.changedRatio, 1);
    r = VisualDiff::compare(white(0, 5), white(0, 5), {}, {});
    EXPECT_EQ(r.verdict, "same");
}

TEST(VisualDiffCompare, TransparencyAndThresholds) {
    RGBAImage clear(4, 4, 0, 0, 0, 0);
    EXPECT_EQ(VisualDiff::compare(clear, white(4, 4), {}, {}).verdict, "same");
    RGBAImage grey = white(4, 4);
    grey.fillRect(1, 1, 1, 1, 254, 254, 254);
    const VisualDiffOptions off = noShift();
    EXPECT_EQ(VisualDiff::compare(white(4, 4), grey, {}, {}, off).changedPixels, 0);
    VisualDiffOptions zero = off;
    zero.threshold = 0;
    EXPECT_EQ(VisualDiff::compare(white(4, 4), grey, {}, {}, zero).changedPixels, 1);
    RGBAImage black(4, 4, 0, 0, 0);
    VisualDiffOptions one = off;
    one.threshold = 1;
    EXPECT_EQ(VisualDiff::compare(white(4, 4), black, {}, {}, one).changedPixels, 0);
    const std::uint8_t w[4] = {255, 255, 255, 255}, k[4] = {0, 0, 0, 255};
    EXPECT_LT(VisualDiff::colorDelta(w, k), 35215);
}

TEST(VisualDiffCompare, ShiftedLine) {
    RGBAImage a = white(30, 30), b = white(30, 30);
    a.fillRect(10, 5, 1, 20, 0, 0, 0);
    b.fillRect(11, 5, 1, 20, 0, 0, 0);
    EXPECT_EQ(VisualDiff::compare(a, b, {}, {}).changedPixels, 0);
    const VisualDiffReport r = VisualDiff::compare(a, b, {}, {}, noShift());
    EXPECT_EQ(r.changedPixels, 40);
    EXPECT_EQ(r.regions, (std::vector<DiffRegion>{{10, 5, 2, 20, 40, {}, {}}}));
}

TEST(VisualDiffCompare, IgnoreBoxMasksPixelsAndTexts) {
    RGBAImage a = white(100, 100), b = white(100, 100);
    b.fillRect(10, 10, 10, 10, 0, 0, 0);
    VisualDiffOptions options;
    options.ignore = {{"", 0.1, 0.1, 0.1, 0.1}};  // columns and rows 10 to 19
    const std::vector<ScreenText> before = {{"clock 9:00", 0.1, 0.1, 0.05, 0.05}};
    const std::vector<ScreenText> after = {{"clock 9:01", 0.1, 0.1, 0.05, 0.05}};
    VisualDiffReport r = VisualDiff::compare(a, b, before, after, options);
    EXPECT_EQ(r.verdict, "same");
    EXPECT_EQ(r.changedPixels, 0);
    // The box edges: floor of the start, ceiling of the end; a box just wider reaches one more column.
    options.ignore = {{"", 0.1, 0.1, 0.095, 0.1}};
    r = VisualDiff::compare(a, b, before, after, options);
    EXPECT_EQ(r.changedPixels, 0);
    options.ignore = {{"", 0.1, 0.1, 0.085, 0.1}};  // ceil(18.5) − 1 = 18: column 19 stays
    r = VisualDiff::compare(a, b, before, after, options);
    EXPECT_EQ(r.changedPixels, 10);
    ASSERT_EQ(r.regions.size(), 1u);
    EXPECT_EQ(r.regions[0].x, 19);
    EXPECT_EQ(r.regions[0].textBefore, (std::vector<std::string>{}));
    // Texts overlapping an ignore box stay in a region that overlaps them.
    const std::vector<ScreenText> wide = {{"clock 9:00", 0.1, 0.1, 0.2, 0.05}};
    r = VisualDiff::compare(a, b, wide, wide, options);
    ASSERT_EQ(r.regions.size(), 1u);
    EXPECT_EQ(r.regions[0].textAfter, (std::vector<std::string>{"clock 9:00"}));
    EXPECT_TRUE(r.textChanges.empty());
    // Boxes outside the area mask nothing.
    options.ignore = {{"", 2, 2, 1, 1}, {"", -3, 0, 1, 1}};
    EXPECT_EQ(VisualDiff::compare(a, b, {}, {}, options).changedPixels, 100);
}

TEST(VisualDiffCompare, CellGrouping) {
    const auto regions = [](std::vector<std::int64_t> columns, std::int64_t merge) {
        RGBAImage a = white(40, 4), b = white(40, 4);
        for (const auto c : columns) b.fillRect(c, 0, 1, 1, 0, 0, 0);
        VisualDiffOptions o = noShift();
        o.mergeDistance = merge;
        return VisualDiff::compare(a, b, {}, {}, o).regions.size();
    };
    EXPECT_EQ(regions({7, 8}, 8), 1u);
    EXPECT_EQ(regions({0, 15}, 8), 1u);
    EXPECT_EQ(regions({0, 16}, 8), 2u);
    EXPECT_EQ(regions({0, 2}, 0), 2u);
    EXPECT_EQ(regions({0, 1}, 1), 1u);
    // Largest first, equal counts in the order found.
    RGBAImage a = white(40, 40), b = white(40, 40);
    b.fillRect(30, 0, 1, 1, 0, 0, 0);
    b.fillRect(0, 30, 3, 3, 0, 0, 0);
    b.fillRect(0, 0, 1, 1, 0, 0, 0);
    const auto r = VisualDiff::compare(a, b, {}, {}, noShift()).regions;
    ASSERT_EQ(r.size(), 3u);
    EXPECT_EQ(r[0].changedPixels, 9);
    EXPECT_EQ(r[1].x, 0);
    EXPECT_EQ(r[2].x, 30);
}

TEST(VisualDiffText, Passes) {
    const auto at = [](std::string text, double x, double y) { return ScreenText{std::move(text), x, y, 0.1, 0.05}; };
    EXPECT_TRUE(VisualDiff::diffText({at("OK", 0.5, 0.5)}, {at("OK", 0.51, 0.5)}, 0.02).empty());
    EXPECT_EQ(VisualDiff::diffText({at("OK", 0.5, 0.5)}, {at("OK", 0.55, 0.5)}, 0.02),
              (std::vector<TextChange>{{"moved", "OK", "OK"}}));
    // Two equal texts before, one after: the one still in place keeps it, the other is removed
    // (it was reported as moving onto the first, and the removal came second).
    EXPECT_EQ(VisualDiff::diffText({at("A", 0.1, 0.1), at("A", 0.8, 0.8)}, {at("A", 0.8, 0.8)}, 0.02),
              (std::vector<TextChange>{{"removed", "A", std::nullopt}}));
    EXPECT_EQ(VisualDiff::diffText({at("A", 0.8, 0.8)}, {at("A", 0.1, 0.1), at("A", 0.8, 0.8)}, 0.02),
              (std::vector<TextChange>{{"added", std::nullopt, "A"}}));
    // Order: changed and removed, then added, then moved: a change of content leads.
    EXPECT_EQ(VisualDiff::diffText({at("Gone", 0.0, 0.9), at("Save", 0.1, 0.1), at("Menu", 0.5, 0.0)},
                                   {at("Menu", 0.5, 0.2), at("New", 0.7, 0.7), at("Send", 0.12, 0.1)}, 0.02),
              (std::vector<TextChange>{{"removed", "Gone", std::nullopt},
                                       {"changed", "Save", "Send"},
                                       {"added", std::nullopt, "New"},
                                       {"moved", "Menu", "Menu"}}));
}

// Two lines sharing a row are one changed line only when they read alike or share their box.
TEST(VisualDiffText, ChangedNeedsSimilarTextsOrTheSameBox) {
    struct Case {
        const char* why;
        ScreenText before, after;
        std::vector<TextChange> expected;
    };
    const Case cases[] = {
        {"a short heading and an unrelated paragraph line on its row",
         {"Outset", 0.05, 0.30, 0.08, 0.03},
         {"Morbi vel elit erat, sed cursus lorem", 0.05, 0.30, 0.60, 0.03},
         {{"removed", "Outset", std::nullopt}, {"added", std::nullopt, "Morbi vel elit erat, sed cursus lorem"}}},
        {"an OCR slip in a longer line",
         {"Lorem ipsum dolor sit amet", 0.05, 0.40, 0.50, 0.03},
         {"Lorem ipsum dolar sit amet", 0.06, 0.40, 0.52, 0.03},
         {{"changed", "Lorem ipsum dolor sit amet", "Lorem ipsum dolar sit amet"}}},
        {"a relabelled button keeps its box",
         {"Save", 0.10, 0.10, 0.10, 0.05},
         {"Submit", 0.10, 0.10, 0.11, 0.05},
         {{"changed", "Save", "Submit"}}},
        {"another line of prose in the same place",
         {"adipiscing elit, sed do eiusmod tempor", 0.05, 0.50, 0.50, 0.03},
         {"Nulla facilisi. Vivamus a nisi ut arcu", 0.05, 0.50, 0.49, 0.03},
         {{"removed", "adipiscing elit, sed do eiusmod tempor", std::nullopt},
          {"added", std::nullopt, "Nulla facilisi. Vivamus a nisi ut arcu"}}},
    };
    for (const Case& c : cases) EXPECT_EQ(VisualDiff::diffText({c.before}, {c.after}, 0.02), c.expected) << c.why;
}

// A page switch: the texts that really came and went lead, single glyphs (icons, bullets, OCR
// specks) are no changes, nor are two readings of pixels that did not change; the pixel part
// stays as it was.
TEST(VisualDiffCompare, PageSwitchLeadsWithAdditionsAndRemovals) {
    RGBAImage a = white(200, 100), b = white(200, 100);
    b.fillRect(10, 30, 150, 20, 0, 0, 0);
    const std::vector<ScreenText> before = {{"Outset", 0.05, 0.30, 0.10, 0.05},
                                            {"Lorem ipsum dolor sit amet", 0.30, 0.40, 0.40, 0.05},
                                            {"Pagel", 0.05, 0.05, 0.10, 0.05},
                                            {"•", 0.02, 0.30, 0.01, 0.05}};
    const std::vector<ScreenText> after = {{"Morbi vel elit erat, sed cursus lorem", 0.05, 0.30, 0.75, 0.05},
                                           {"Lorem ipsum dolar sit amet", 0.30, 0.40, 0.41, 0.05},
                                           {"Page 1", 0.05, 0.05, 0.10, 0.05},
                                           {"o", 0.02, 0.30, 0.01, 0.05}};
    VisualDiffOptions read = noShift();
    read.textsFromPixels = true;
    const VisualDiffReport r = VisualDiff::compare(a, b, before, after, read);
    EXPECT_EQ(r.changedPixels, 3000);
    EXPECT_EQ(r.textChanges, (std::vector<TextChange>{{"removed", "Outset", std::nullopt},
                                                      {"changed", "Lorem ipsum dolor sit amet", "Lorem ipsum dolar sit amet"},
                                                      {"added", std::nullopt, "Morbi vel elit erat, sed cursus lorem"}}));
    const std::string text = VisualDiff::render(r, 10);
    EXPECT_TRUE(text.starts_with("바뀜: 픽셀 15.00%, 영역 1개, 글자 변화 3개 (추가 1, 삭제 1, 바뀜 1)\n"
                                 "- Outset\n+ Morbi vel elit erat, sed cursus lorem\n"
                                 "~ Lorem ipsum dolor sit amet → Lorem ipsum dolar sit amet\n"))
        << text;
    // The same readings over two equal pictures: nothing changed; texts handed in on their own
    // still count.
    EXPECT_EQ(VisualDiff::compare(a, a, before, after, read).verdict, "same");
    EXPECT_EQ(VisualDiff::compare(a, a, before, after, noShift()).verdict, "changed");
}

TEST(VisualDiffRender, ExampleAndLimits) {
    VisualDiffReport r;
    r.verdict = "changed";
    r.changedRatio = 0.01234;
    r.sizeBefore = r.sizeAfter = {800, 600};
    r.textChanges = {{"changed", "Save", "Send"}};
    r.regions = {{120, 48, 64, 20, 812, {}, {"Send"}}};
    EXPECT_EQ(VisualDiff::render(r, 10),
              "바뀜: 픽셀 1.23%, 영역 1개, 글자 변화 1개 (바뀜 1)\n~ Save → Send\n영역 (120,48) 64×20, 812픽셀: Send");
    r.sizeAfter = {800, 620};
    r.textChanges.clear();
    for (int i = 0; i < 15; ++i) r.textChanges.push_back({i % 2 ? "added" : "removed", "b" + std::to_string(i), "a" + std::to_string(i)});
    r.regions = {{0, 0, 1, 1, 5, {}, {"1", "2", "3", "4", "5"}}, {0, 0, 1, 1, 4, {"x", "y"}, {}}, {0, 0, 1, 1, 3, {}, {}}};
    const std::string text = VisualDiff::render(r, 10);
    EXPECT_EQ(text.substr(0, text.find('\n')), "바뀜: 픽셀 1.23%, 영역 3개, 글자 변화 15개 (추가 7, 삭제 8)");
    EXPECT_NE(text.find("\n크기 변경: 800×600 → 800×620\n- b0\n+ a1\n"), std::string::npos);
    EXPECT_EQ(text.find("a11"), std::string::npos);
    EXPECT_NE(text.find("5픽셀: 1 / 2 / 3\n"), std::string::npos);
    EXPECT_NE(text.find("4픽셀: x / y\n"), std::string::npos);
    EXPECT_TRUE(text.ends_with("3픽셀"));
    EXPECT_EQ(VisualDiff::render(r, -1), "바뀜: 픽셀 1.23%, 영역 3개, 글자 변화 15개 (추가 7, 삭제 8)\n크기 변경: 800×600 → 800×620");
    r.verdict = "odd";
    EXPECT_EQ(VisualDiff::render(r, 0).substr(0, 5), "odd: ");
    EXPECT_EQ(encoded(VisualDiffReport{"same", 0, 0, {1, 1}, {1, 1}, {}, {{"added", std::nullopt, "x"}}}.toJSON()),
              R"({"changed_pixels":0,"changed_ratio":0,"regions":[],"size_after":[1,1],"size_before":[1,1],"text_changes":[{"after":"x","kind":"added"}],"verdict":"same"})");
}

TEST(RGBAImage, ConstructionAndFill) {
    EXPECT_THROW(RGBAImage(2, 2, std::vector<std::uint8_t>(15)), std::invalid_argument);
    RGBAImage a(3, 2, 1, 2, 3, 4);
    RGBAImage b = a;
    b.fillRect(5, 5, 3, 3, 9, 9, 9);
    b.fillRect(-2, -2, 1, 1, 9, 9, 9);
    EXPECT_EQ(a, b);
    b.fillRect(2, 1, 10, 10, 9, 8, 7);
    EXPECT_EQ(std::vector<std::uint8_t>(b.pixels.end() - 4, b.pixels.end()), (std::vector<std::uint8_t>{9, 8, 7, 255}));
    EXPECT_EQ(std::vector<std::uint8_t>(b.pixels.end() - 8, b.pixels.end() - 4), (std::vector<std::uint8_t>{1, 2, 3, 4}));
}

}  // namespace
}  // namespace yelto
