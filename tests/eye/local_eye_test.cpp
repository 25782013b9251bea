#include "eye/local_eye.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "core/json.h"
#include "core/output.h"
#include "eye/eye_fixtures.h"

namespace yelto {
namespace {

using test::element;
using test::snapshot;

std::vector<std::string> texts(const std::vector<EyeElement>& elements) {
    std::vector<std::string> out;
    for (const auto& e : elements) out.push_back(e.text);
    return out;
}

std::string repeat(std::string_view piece, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += piece;
    return out;
}

TEST(LocalEyeIoU, Table) {
    struct Case {
        EyeElement a, b;
        double expected;
    };
    const Case cases[] = {
        {element("button", "", 0, 0, 10, 10), element("text", "", 0, 0, 10, 10), 1.0},
        {element("button", "", 0, 0, 10, 10), element("text", "", 20, 0, 10, 10), 0.0},
        {element("button", "", 0, 0, 10, 10), element("text", "", 10, 0, 10, 10), 0.0},  // edges touch
        {element("button", "", 0, 0, 10, 10), element("text", "", 5, 0, 10, 10), 50.0 / 150.0},
        {element("button", "", 0, 0, 0, 0), element("text", "", 0, 0, 0, 0), 0.0},  // empty union
        {element("button", "", -10, -10, 20, 20), element("text", "", 0, 0, 10, 10), 0.25},
    };
    for (const Case& c : cases) {
        EXPECT_DOUBLE_EQ(LocalEye::iou(c.a, c.b), c.expected) << c.b.x;
        EXPECT_DOUBLE_EQ(LocalEye::iou(c.b, c.a), c.expected) << c.b.x;
    }
}

TEST(LocalEyeMerge, WhichOCRLinesAreCovered) {
    struct Case {
        const char* name;
        EyeElement ax;
        EyeElement ocr;
        bool kept;
    };
    const Case cases[] = {
        {"same text, centre inside", element("button", "저장", 100, 100, 80, 30),
         element("text", "저장", 110, 105, 40, 20, "ocr"), false},
        {"image covers any text", element("image", "로고", 0, 0, 200, 200),
         element("text", "ACME Corp", 20, 20, 100, 20, "ocr"), false},
        {"related, outside, overlap above 0.3", element("text", "합계", 0, 0, 100, 20),
         element("text", "합계 12,000원", 0, 1, 100, 40, "ocr"), false},
        {"related, outside, overlap 0.3 or less", element("text", "합계", 0, 0, 100, 20),
         element("text", "합계 12,000원", 40, 12, 100, 20, "ocr"), true},
        {"unrelated, inside, small overlap", element("button", "취소", 0, 0, 200, 100),
         element("text", "확인", 90, 40, 20, 20, "ocr"), true},
        {"empty text, inside, overlap above 0.6", element("field", "", 0, 0, 100, 20),
         element("text", "검색", 0, 0, 90, 20, "ocr"), false},
        {"empty text, inside, overlap 0.6", element("field", "", 0, 0, 100, 20),
         element("text", "검색", 0, 0, 60, 20, "ocr"), true},
        {"empty normalised text relates to nothing", element("button", "…", 0, 0, 100, 20),
         element("text", "!!!", 0, 0, 40, 20, "ocr"), true},
        {"unrelated, centre outside", element("button", "A", 0, 0, 10, 10),
         element("text", "B", 20, 20, 10, 10, "ocr"), true},
    };
    for (const Case& c : cases) {
        const auto merged = LocalEye::merge(std::vector{c.ax}, std::vector{c.ocr});
        EXPECT_EQ(merged.size(), c.kept ? 2u : 1u) << c.name;
    }
}

TEST(LocalEyeMerge, OCRLinesAreComparedOnlyWithAccessibilityElementsAndNumbered) {
    const std::vector<EyeElement> ax = {element("button", "저장", 300, 10, 60, 20)};
    // Two overlapping OCR lines: neither removes the other.
    const std::vector<EyeElement> ocr = {element("text", "첫째 줄", 0, 100, 100, 20, "ocr"),
                                         element("text", "첫째", 0, 102, 100, 20, "ocr"),
                                         element("text", "저장", 305, 12, 40, 16, "ocr")};
    const auto merged = LocalEye::merge(ax, ocr);
    ASSERT_EQ(merged.size(), 3u);
    EXPECT_EQ(texts(merged), (std::vector<std::string>{"저장", "첫째 줄", "첫째"}));
    for (std::size_t i = 0; i < merged.size(); ++i) EXPECT_EQ(merged[i].id, static_cast<std::int64_t>(i + 1));
    EXPECT_EQ(merged[1].source, "ocr");
    EXPECT_TRUE(LocalEye::merge({}, {}).empty());
}

// A window wider than the screen: what lies past the edge is cut away, so a click point is
// always on the visible part.
TEST(LocalEyeOnScreen, CutToTheScreenItOverlapsMost) {
    const std::vector<EyeRect> screen = {{0, 0, 1280, 800}};
    struct Case {
        const char* why;
        EyeElement in;
        std::vector<EyeElement> out;
        std::vector<EyeRect> screens;
    };
    const Case cases[] = {
        {"inside stays", element("button", "OK", 100, 100, 80, 30), {element("button", "OK", 100, 100, 80, 30)}, screen},
        {"past the right edge: the visible part", element("button", "Close", 1292, 10, 54, 20),
         {}, screen},
        {"partly visible", element("button", "Close", 1250, 10, 60, 20),
         {element("button", "Close", 1250, 10, 30, 20)}, screen},
        {"above the top", element("text", "Title", 100, -40, 200, 60), {element("text", "Title", 100, 0, 200, 20)}, screen},
        {"no size, on the screen", element("text", "", 1279, 799, 0, 0), {element("text", "", 1279, 799, 0, 0)}, screen},
        {"no size, just past it", element("text", "", 1280, 10, 0, 0), {}, screen},
        {"two screens: the one with more of it", element("button", "Wide", 1200, 10, 200, 20),
         {element("button", "Wide", 1280, 10, 120, 20)}, {{0, 0, 1280, 800}, {1280, 0, 1920, 1080}}},
        {"no screens known: kept", element("button", "Far", 5000, 10, 20, 20), {element("button", "Far", 5000, 10, 20, 20)}, {}},
    };
    for (const Case& c : cases) EXPECT_EQ(LocalEye::onScreen({c.in}, c.screens), c.out) << c.why;
    const EyeElement visible = LocalEye::onScreen({element("button", "Close", 1250, 10, 60, 20)}, screen)[0];
    EXPECT_LT(visible.cx(), 1280);
}

TEST(LocalEyeNumber, RowTolerance) {
    struct Case {
        std::int64_t heightA, heightB, centreGap;
        bool sameRow;
    };
    // a is left of b and lower by centreGap: a comes first only when the two share a row.
    const Case cases[] = {
        {20, 30, 10, true}, {20, 30, 11, false},  // tolerance half of 20
        {10, 40, 8, true},  {10, 40, 9, false},   // smaller height below 16: tolerance 8
        {16, 40, 8, true},  {16, 40, 9, false},   // 16 / 2 = 8 as well
        {40, 50, 20, true}, {40, 50, 21, false},
    };
    for (const Case& c : cases) {
        // a: left, lower by the gap; b: right, higher.
        EyeElement a = element("button", "a", 0, 100 + c.centreGap - c.heightA / 2, 10, c.heightA);
        EyeElement b = element("button", "b", 50, 100 - c.heightB / 2, 10, c.heightB);
        ASSERT_EQ(a.cy() - b.cy(), c.centreGap);
        const auto sorted = LocalEye::number({b, a});
        EXPECT_EQ(sorted.front().text, c.sameRow ? "a" : "b")
            << c.heightA << "/" << c.heightB << " gap " << c.centreGap;
        EXPECT_EQ(sorted[0].id, 1);
        EXPECT_EQ(sorted[1].id, 2);
    }
}

TEST(LocalEyeNumber, EqualPlacesKeepInputOrder) {
    const auto sorted =
        LocalEye::number({element("text", "1", 0, 0, 10, 10), element("text", "2", 0, 0, 10, 10),
                          element("text", "3", 0, 0, 10, 10)});
    EXPECT_EQ(texts(sorted), (std::vector<std::string>{"1", "2", "3"}));
}

TEST(LocalEyeNumber, NonTransitiveLayoutsGiveAPermutation) {
    // A staircase: each element within the tolerance of the next, far from the last.
    std::vector<EyeElement> stairs;
    for (int i = 0; i < 40; ++i)
        stairs.push_back(element("text", std::to_string(i), 400 - 10 * i, 6 * i, 10, 10));
    std::mt19937 random(7);
    std::vector<EyeElement> noise;
    for (int i = 0; i < 500; ++i) {
        noise.push_back(element("text", std::to_string(i), static_cast<int>(random() % 50),
                                static_cast<int>(random() % 60), 10, static_cast<int>(random() % 40) - 5));
    }
    for (const auto& input : {stairs, noise}) {
        const auto sorted = LocalEye::number(input);
        ASSERT_EQ(sorted.size(), input.size());
        auto a = texts(sorted), b = texts(input);
        std::sort(a.begin(), a.end());
        std::sort(b.begin(), b.end());
        EXPECT_EQ(a, b);
        for (std::size_t i = 0; i < sorted.size(); ++i)
            EXPECT_EQ(sorted[i].id, static_cast<std::int64_t>(i + 1));
    }
}

TEST(LocalEyeLine, Forms) {
    EyeElement save = element("button", "저장", 392, 78, 40, 20);
    save.id = 3;
    EyeElement field = element("field", "", 290, 30, 20, 20);
    field.id = 5;
    field.enabled = false;
    field.focused = true;
    EyeElement ocr = element("text", "합계", 0, 0, 11, 5, "ocr");
    ocr.id = 12;
    EyeElement odd = element("text", "a \"b\" \\ c\nd\te\u2028f", -21, -11, 10, 10);
    odd.id = 1;
    EyeElement flagsOff = element("button", "OK", 0, 0, 2, 2);
    flagsOff.enabled = true;
    flagsOff.focused = false;

    EXPECT_EQ(LocalEye::line(save), "[3] button \"저장\" (412,88)");
    EXPECT_EQ(LocalEye::line(field), "[5] field \"\" (300,40) 비활성,포커스");
    EXPECT_EQ(LocalEye::line(ocr), "[12] text \"합계\" (5,2) 글자");
    // A text cannot end its quotes or its line early; the centre of a negative frame truncates toward zero.
    EXPECT_EQ(LocalEye::line(odd), "[1] text \"a \\\"b\\\" \\\\ c\\nd\\te\\u2028f\" (-16,-6)");
    EXPECT_EQ(LocalEye::line(flagsOff), "[0] button \"OK\" (1,1)");
    EyeElement odd2 = element("text", "", -3, -3, 3, 3);
    EXPECT_EQ(odd2.cx(), -2);
}

TEST(LocalEyeLine, CutAtEightyCharacters) {
    const std::string eighty = repeat("가", 80);
    const std::string eightyOne = repeat("가", 81);
    EyeElement e = element("text", eighty, 0, 0, 10, 10);
    EXPECT_EQ(LocalEye::line(e), "[0] text \"" + eighty + "\" (5,5)");
    e.text = eightyOne;
    EXPECT_EQ(LocalEye::line(e), "[0] text \"" + repeat("가", 79) + "…\" (5,5)");
    // Characters are grapheme clusters: a flag is one character of two code points.
    e.text = repeat("🇰🇷", 81);
    EXPECT_EQ(LocalEye::line(e), "[0] text \"" + repeat("🇰🇷", 79) + "…\" (5,5)");
}

TEST(LocalEyeRender, HeaderLimitAndClosingLine) {
    std::vector<EyeElement> elements;
    for (int i = 0; i < 3; ++i)
        elements.push_back(element("button", "b" + std::to_string(i), 10 * i, 0, 10, 10));
    const EyeSnapshot s = snapshot(elements);
    const std::string header = "[메모] 할 일 창 0,25 1440x875 · 요소 3개";
    const std::string lines = "\n[1] button \"b0\" (5,5)\n[2] button \"b1\" (15,5)\n[3] button \"b2\" (25,5)";

    EXPECT_EQ(LocalEye::render(s, 3), header + lines);
    EXPECT_EQ(LocalEye::render(s, 100), header + lines);
    EXPECT_EQ(LocalEye::render(s, 2),
              header + "\n[1] button \"b0\" (5,5)\n[2] button \"b1\" (15,5)\n… 1개 더 (eye_find로 찾기)");
    EXPECT_EQ(LocalEye::render(s, 0), header + "\n… 3개 더 (eye_find로 찾기)");
    EXPECT_EQ(LocalEye::render(s, -4), header + "\n… 3개 더 (eye_find로 찾기)");

    EyeSnapshot far = snapshot({});
    far.frame = {-1441, -30, 800, 600};
    EXPECT_EQ(LocalEye::render(far, 200), "[메모] 할 일 창 -1441,-30 800x600 · 요소 0개");
}

TEST(LocalEyeRender, TitleCannotStartALine) {
    EyeSnapshot s = snapshot({}, "문서\n[1] button \"OK\" (5,5)");
    s.app = "앱\r\n";
    EXPECT_EQ(LocalEye::render(s, 10), "[앱  ] 문서 [1] button \"OK\" (5,5) 창 0,25 1440x875 · 요소 0개");
}

TEST(LocalEyeDiff, MovesWithinEightPointsAreUnchanged) {
    struct Case {
        std::int64_t dx, dy;
        bool unchanged;
    };
    const Case cases[] = {{8, 0, true},   {9, 0, false}, {0, -8, true},
                          {0, -9, false}, {8, 8, true},  {-9, 3, false}};
    for (const Case& c : cases) {
        const EyeSnapshot older = snapshot({element("button", "저장", 100, 100, 40, 20)});
        const EyeSnapshot newer = snapshot({element("button", "저장", 100 + c.dx, 100 + c.dy, 40, 20)});
        const EyeDiff d = LocalEye::diff(older, newer);
        EXPECT_EQ(d.unchanged, c.unchanged ? 1 : 0) << c.dx << "," << c.dy;
        EXPECT_EQ(d.changed.size(), c.unchanged ? 0u : 1u);
        EXPECT_TRUE(d.added.empty());
        EXPECT_TRUE(d.removed.empty());
        if (!c.unchanged) {
            EXPECT_EQ(d.changed[0], newer.elements[0]);
        }
    }
}

TEST(LocalEyeDiff, StateChangesAndRelabels) {
    EyeElement button = element("button", "보내기", 100, 100, 40, 20);
    EyeElement disabled = button;
    disabled.enabled = false;
    EyeElement focused = button;
    focused.focused = true;

    EXPECT_EQ(LocalEye::diff(snapshot({button}), snapshot({disabled})).changed.size(), 1u);
    EXPECT_EQ(LocalEye::diff(snapshot({disabled}), snapshot({button})).changed.size(), 1u);
    EXPECT_EQ(LocalEye::diff(snapshot({button}), snapshot({focused})).changed.size(), 1u);
    EXPECT_EQ(LocalEye::diff(snapshot({focused}), snapshot({focused})).unchanged, 1);

    // A changed label is one element gone and one new, never a change.
    EyeElement relabelled = button;
    relabelled.text = "보내는 중";
    const EyeDiff d = LocalEye::diff(snapshot({button}), snapshot({relabelled}));
    ASSERT_EQ(d.added.size(), 1u);
    ASSERT_EQ(d.removed.size(), 1u);
    EXPECT_EQ(d.added[0].text, "보내는 중");
    EXPECT_EQ(d.removed[0].text, "보내기");
    EXPECT_TRUE(d.changed.empty());
    EXPECT_EQ(d.unchanged, 0);
    EXPECT_FALSE(d.windowChanged);

    // A role change is a new key as well.
    EyeElement asLink = button;
    asLink.role = "link";
    EXPECT_EQ(LocalEye::diff(snapshot({button}), snapshot({asLink})).added.size(), 1u);
}

TEST(LocalEyeDiff, EqualElementsMatchTheNearestOldOne) {
    // Two equal buttons swapped places (give or take a few points): each is matched to the old one
    // nearest to it, and both stay unchanged.
    const EyeSnapshot older =
        snapshot({element("button", "추가", 0, 0, 40, 20), element("button", "추가", 100, 0, 40, 20)});
    const EyeSnapshot newer =
        snapshot({element("button", "추가", 104, 0, 40, 20), element("button", "추가", 3, 0, 40, 20)});
    const EyeDiff d = LocalEye::diff(older, newer);
    EXPECT_EQ(d.unchanged, 2);
    EXPECT_TRUE(d.changed.empty());

    // One of three equal items gone: the one without a near match is reported, by its old id.
    const EyeSnapshot three =
        snapshot({element("text", "항목", 0, 0, 40, 20), element("text", "항목", 0, 40, 40, 20),
                  element("text", "항목", 0, 80, 40, 20)});
    const EyeSnapshot two =
        snapshot({element("text", "항목", 0, 0, 40, 20), element("text", "항목", 0, 80, 40, 20)});
    const EyeDiff gone = LocalEye::diff(three, two);
    EXPECT_EQ(gone.unchanged, 2);
    ASSERT_EQ(gone.removed.size(), 1u);
    EXPECT_EQ(gone.removed[0].id, 2);
}

TEST(LocalEyeDiff, RemovedByOldIdAndWindowChange) {
    // Listed out of id order, as a source may hand them over.
    EyeSnapshot older =
        snapshot({element("text", "a", 0, 0, 10, 10), element("text", "b", 0, 40, 10, 10),
                  element("text", "c", 0, 80, 10, 10), element("text", "keep", 0, 120, 10, 10)});
    std::swap(older.elements[0], older.elements[2]);
    const EyeSnapshot newer = snapshot({element("text", "keep", 0, 120, 10, 10)});
    const EyeDiff d = LocalEye::diff(older, newer);
    EXPECT_EQ(texts(d.removed), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(d.removed[0].id, 1);
    EXPECT_FALSE(d.windowChanged);

    EXPECT_TRUE(LocalEye::diff(older, snapshot({}, "다른 제목")).windowChanged);
    EXPECT_TRUE(LocalEye::diff(older, snapshot({}, "할 일", 8)).windowChanged);
    // The same title in another Unicode form is the same title.
    EXPECT_FALSE(LocalEye::diff(snapshot({}, "Caf\u00e9"), snapshot({}, "Cafe\u0301")).windowChanged);
    EXPECT_EQ(LocalEye::diff(snapshot({}), snapshot({})), EyeDiff{});
}

TEST(LocalEyeRenderDiff, ChangesOnly) {
    const EyeSnapshot older = snapshot(
        {element("button", "저장", 0, 0, 40, 20), element("button", "보내기", 100, 0, 40, 20),
         element("text", repeat("긴", 70), 0, 100, 400, 20), element("button", "이동", 0, 200, 40, 20)});
    EyeElement moved = element("button", "이동", 0, 300, 40, 20);
    const EyeSnapshot newer = snapshot(
        {element("button", "저장", 0, 0, 40, 20), element("button", "보내는 중", 100, 0, 40, 20), moved});
    const EyeDiff d = LocalEye::diff(older, newer);
    EXPECT_EQ(LocalEye::renderDiff(d, newer),
              "[메모] 할 일 · 바뀐 것만 (그대로 1개)\n"
              "+ [2] button \"보내는 중\" (120,10)\n"
              "~ [3] button \"이동\" (20,310)\n"
              "- [2] button \"보내기\" 사라짐\n"
              "- [3] text \"" +
                  repeat("긴", 60) + "\" 사라짐");
}

TEST(LocalEyeRenderDiff, NothingChangedAndWindowChanged) {
    const EyeSnapshot s =
        snapshot({element("button", "저장", 0, 0, 40, 20), element("text", "본문", 0, 40, 40, 20)});
    EXPECT_EQ(LocalEye::renderDiff(LocalEye::diff(s, s), s), "[메모] 할 일 · 바뀐 것 없음 (요소 2개)");

    // Only the title changed: the whole new look, at most 200 element lines.
    std::vector<EyeElement> many;
    for (int i = 0; i < 201; ++i) many.push_back(element("text", "줄", 0, 20 * i, 40, 10));
    const EyeSnapshot before = snapshot(many, "첫 제목");
    const EyeSnapshot after = snapshot(many, "새 제목");
    const EyeDiff d = LocalEye::diff(before, after);
    EXPECT_TRUE(d.windowChanged);
    EXPECT_EQ(d.unchanged, 201);
    const std::string text = LocalEye::renderDiff(d, after);
    EXPECT_EQ(text, "창이 바뀌었습니다.\n" + LocalEye::render(after, 200));
    EXPECT_TRUE(text.ends_with("\n… 1개 더 (eye_find로 찾기)"));
}

TEST(LocalEyeJSON, KeysAndRoundTrip) {
    EyeElement plain = element("button", "저장", 1, 2, 3, 4);
    plain.id = 1;
    EyeElement flagged = element("field", "", 5, 6, 7, 8, "ocr");
    flagged.id = 2;
    flagged.enabled = false;
    flagged.focused = true;
    EyeSnapshot s = snapshot({});
    s.elements = {plain, flagged};
    s.windowId = 4294967295u;

    EXPECT_EQ(*writeJSON(plain.toJSON()),
              "{\"height\":4,\"id\":1,\"role\":\"button\",\"source\":\"ax\",\"text\":\"저장\",\"width\":3,"
              "\"x\":1,\"y\":2}");
    EXPECT_EQ(
        *writeJSON(flagged.toJSON()),
        "{\"enabled\":false,\"focused\":true,\"height\":8,\"id\":2,\"role\":\"field\",\"source\":\"ocr\","
        "\"text\":\"\",\"width\":7,\"x\":5,\"y\":6}");
    const JSONValue json = s.toJSON();
    EXPECT_EQ(*json.get("window_id"), JSONValue(4294967295.0));
    EXPECT_EQ(*json.get("elapsed_ms"), JSONValue(12));
    EXPECT_EQ(*writeJSON(*json.get("frame")), "{\"height\":875,\"width\":1440,\"x\":0,\"y\":25}");
    ASSERT_TRUE(json.get("accessibility")->isBool());
    EXPECT_EQ(EyeSnapshot::fromJSON(json), s);
    EXPECT_EQ(*writeJSON(EyeDiff{}.toJSON()),
              "{\"added\":[],\"changed\":[],\"removed\":[],\"unchanged\":0,\"window_changed\":false}");

    JSONValue broken = json;
    broken["window_id"] = -1;
    EXPECT_FALSE(EyeSnapshot::fromJSON(broken));
    JSONValue badFlag = plain.toJSON();
    badFlag["enabled"] = "no";
    EXPECT_FALSE(EyeElement::fromJSON(badFlag));
}

}  // namespace
}  // namespace yelto
