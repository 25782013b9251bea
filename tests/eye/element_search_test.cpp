#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "core/error.h"
#include "eye/eye_fixtures.h"
#include "eye/local_eye.h"
#include "text/text_features.h"

namespace yelto {
namespace {

using test::element;
using test::ScriptedEmbedder;
using Terms = std::set<std::string, std::less<>>;

std::vector<EyeElement> numbered(std::vector<EyeElement> elements) {
    return LocalEye::number(std::move(elements));
}

// The score of each element, in the order of the elements (not of the ranking).
std::vector<double> scoresInOrder(const std::vector<LocalEye::Match>& matches,
                                  const std::vector<EyeElement>& elements) {
    std::vector<double> out;
    for (const EyeElement& e : elements)
        for (const auto& m : matches)
            if (m.element.id == e.id) out.push_back(m.score);
    return out;
}

TEST(LocalEyeStem, Table) {
    const std::pair<const char*, const char*> cases[] = {
        {"buttons", "button"},  {"opening", "open"}, {"thing", "thing"}, {"settings", "setting"},
        {"copies", "cop"},      {"boxes", "box"},    {"tries", "tri"},  // "ies" would leave 2: passed over
        {"uses", "uses"},       {"saved", "sav"},    {"close", "clos"},  {"저장하기", "저장하기"},
        {"résumés", "résumés"}, {"abcde", "abcd"},   {"aaes", "aaes"},
    };
    for (const auto& [word, stemmed] : cases) EXPECT_EQ(LocalEye::stem(word), stemmed) << word;
}

TEST(LocalEyeTerms, StopWordsKoreanTermsAndStems) {
    EXPECT_EQ(LocalEye::terms("open the settings"), (Terms{"setting"}));
    EXPECT_EQ(LocalEye::terms("Please click on Buttons!"), (Terms{"button"}));
    // Korean task words bring their English search words along, stemmed ("store" to "stor").
    EXPECT_EQ(LocalEye::terms("저장 좀 눌러줘"), (Terms{"저장", "save", "stor"}));
    EXPECT_EQ(LocalEye::terms("검색"), (Terms{"검색", "search", "query"}));
    EXPECT_EQ(LocalEye::terms(""), Terms{});
}

TEST(LocalEyeFind, SaveButtonAgainstSavedText) {
    const auto elements =
        numbered({element("button", "저장", 0, 0, 40, 20), element("text", "저장됨", 0, 40, 60, 20)});
    const auto embedder = ScriptedEmbedder::zero();
    const auto matches = LocalEye::find("저장 버튼", elements, *embedder, 5);
    ASSERT_EQ(matches.size(), 2u);
    EXPECT_EQ(matches[0].element.text, "저장");
    // Terms 저장, save, stor: the button holds all three (ln 3 + 2 ln 2, the largest: 0.6), the
    // text only save and stor (0.6 × ln 4 / ln 12). Then exact text 0.6 and role 0.25 for the
    // button; containing the cleaned description, 0.35, for the text, which the hint spares the
    // passive-role mark-down.
    EXPECT_DOUBLE_EQ(matches[0].score, 1.45);
    EXPECT_DOUBLE_EQ(matches[1].score,
                     std::round((0.6 * std::log(4.0) / std::log(12.0) + 0.35) * 1000) / 1000);
    EXPECT_DOUBLE_EQ(matches[1].score, 0.685);

    ASSERT_EQ(embedder->batches().size(), 1u);
    EXPECT_EQ(embedder->batches()[0], (std::vector<std::string>{"저장 버튼", "button 저장", "text 저장됨"}));
}

TEST(LocalEyeFind, SignalTable) {
    struct Case {
        const char* description;
        std::vector<EyeElement> elements;
        std::vector<double> scores;  // in element order
    };
    const std::vector<Case> cases = {
        // A role word alone: no cleaned text, no keyword part, every button 0.25.
        {"버튼",
         {element("button", "저장", 0, 0, 40, 20), element("button", "취소", 50, 0, 40, 20),
          element("text", "버튼", 0, 40, 40, 20)},
         {0.25, 0.25, 0.0}},
        // No role word: passive roles lose 0.12.
        {"Sign in",
         {element("button", "Sign in", 0, 0, 40, 20), element("text", "Welcome", 0, 40, 40, 20),
          element("heading", "Title", 0, 80, 40, 20), element("image", "", 0, 120, 40, 20),
          element("other", "", 0, 160, 40, 20), element("field", "Email", 0, 200, 40, 20)},
         {1.2, -0.12, -0.12, -0.12, -0.12, 0.0}},
        // "search box" names a field, and a password field counts as one.
        {"search box",
         {element("field", "", 0, 0, 40, 20), element("secure_field", "", 0, 40, 40, 20),
          element("button", "", 0, 80, 40, 20)},
         {0.25, 0.25, 0.0}},
        // Only one of four holds the only query term: ln 5 is the largest keyword score, so 0.6.
        {"settings",
         {element("button", "Settings", 0, 0, 40, 20), element("button", "Cancel", 50, 0, 40, 20),
          element("button", "OK", 100, 0, 40, 20), element("button", "Help", 150, 0, 40, 20)},
         {1.2, 0.0, 0.0, 0.0}},
        // "tab" inside "table" sets the hint tab.
        {"table", {element("tab", "표", 0, 0, 40, 20), element("text", "표", 0, 40, 40, 20)}, {0.25, 0.0}},
        // The cleaned description holding the element's text: 0.35 on top of the keyword part.
        {"save as",
         {element("button", "save", 0, 0, 40, 20), element("button", "load", 0, 40, 40, 20)},
         {0.95, 0.0}},
    };
    for (const Case& c : cases) {
        const auto elements = numbered(c.elements);
        const auto matches = LocalEye::find(c.description, elements, *ScriptedEmbedder::zero(), 100);
        ASSERT_EQ(matches.size(), elements.size()) << c.description;
        const auto got = scoresInOrder(matches, elements);
        ASSERT_EQ(got.size(), c.scores.size()) << c.description;
        for (std::size_t i = 0; i < got.size(); ++i)
            EXPECT_DOUBLE_EQ(got[i], c.scores[i]) << c.description << " element " << elements[i].text;
    }
}

TEST(LocalEyeFind, DisabledTiesAndLimits) {
    EyeElement enabled = element("button", "저장", 0, 0, 40, 20);
    EyeElement disabled = enabled;
    disabled.enabled = false;
    const auto embedder = ScriptedEmbedder::zero();
    const double on = LocalEye::find("저장 버튼", numbered({enabled}), *embedder, 1)[0].score;
    const double off = LocalEye::find("저장 버튼", numbered({disabled}), *embedder, 1)[0].score;
    EXPECT_NEAR(on - off, 0.1, 1e-12);

    const auto same = numbered({element("button", "a", 0, 0, 10, 10), element("button", "a", 20, 0, 10, 10),
                                element("button", "a", 40, 0, 10, 10)});
    const auto tied = LocalEye::find("버튼", same, *embedder, 10);
    ASSERT_EQ(tied.size(), 3u);
    for (std::size_t i = 0; i < tied.size(); ++i)
        EXPECT_EQ(tied[i].element.id, static_cast<std::int64_t>(i + 1));
    EXPECT_EQ(LocalEye::find("버튼", same, *embedder, 2).size(), 2u);
    EXPECT_TRUE(LocalEye::find("버튼", same, *embedder, 0).empty());
    EXPECT_TRUE(LocalEye::find("버튼", same, *embedder, -3).empty());
}

TEST(LocalEyeFind, ScoresAreRoundedToThreeDecimals) {
    // Unit vectors in floats: the raw 0.3 × dot is a hair off 0.3, the score is exactly 0.3.
    const auto embedder = std::make_shared<ScriptedEmbedder>([](const std::string&) {
        return std::vector<float>{static_cast<float>(1.0 / std::sqrt(3.0)),
                                  static_cast<float>(1.0 / std::sqrt(3.0)),
                                  static_cast<float>(1.0 / std::sqrt(3.0))};
    });
    const auto m = LocalEye::find("x", numbered({element("field", "", 0, 0, 10, 10)}), *embedder, 1);
    ASSERT_EQ(m.size(), 1u);
    EXPECT_EQ(m[0].score, 0.3);
    EXPECT_EQ(m[0].score * 1000, std::round(m[0].score * 1000));
}

TEST(LocalEyeFind, NaNNeverOutranksANumber) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const auto embedder = std::make_shared<ScriptedEmbedder>([nan](const std::string& text) {
        if (text == "button 저장" || text == "button 다시 저장") return std::vector<float>{nan, 1};
        return std::vector<float>{0, 1};
    });
    // The NaN elements would lead on every other signal.
    const auto elements =
        numbered({element("button", "저장", 0, 0, 40, 20), element("text", "메모", 0, 40, 40, 20),
                  element("button", "다시 저장", 0, 80, 40, 20), element("link", "도움말", 0, 120, 40, 20)});
    const auto matches = LocalEye::find("저장 버튼", elements, *embedder, 10);
    ASSERT_EQ(matches.size(), 4u);
    EXPECT_FALSE(std::isnan(matches[0].score));
    EXPECT_FALSE(std::isnan(matches[1].score));
    EXPECT_TRUE(std::isnan(matches[2].score));
    EXPECT_TRUE(std::isnan(matches[3].score));
    // NaNs keep the order of the look among themselves.
    EXPECT_EQ(matches[2].element.text, "저장");
    EXPECT_EQ(matches[3].element.text, "다시 저장");
    EXPECT_EQ(LocalEye::find("저장 버튼", elements, *embedder, 1)[0].element.text, "메모");
}

TEST(LocalEyeFind, EmbedderFailuresAndNoElements) {
    const auto elements = numbered({element("button", "저장", 0, 0, 40, 20)});

    const auto counting = ScriptedEmbedder::zero();
    EXPECT_TRUE(LocalEye::find("저장", {}, *counting, 3).empty());
    EXPECT_EQ(counting->calls(), 0);

    const ScriptedEmbedder failing([](const std::string&) -> std::vector<float> {
        throw YeltoError::failed("임베딩 서버가 응답하지 않습니다.");
    });
    try {
        LocalEye::find("저장", elements, failing, 3);
        ADD_FAILURE() << "no error";
    } catch (const YeltoError& e) {
        EXPECT_EQ(e, YeltoError::failed("임베딩 서버가 응답하지 않습니다."));
    }

    class Short final : public Embedder {
    public:
        std::string id() const override { return "short"; }
        std::vector<std::vector<float>> embed(const std::vector<std::string>&) const override {
            return {{1.0f}};
        }
    };
    try {
        LocalEye::find("저장", elements, Short(), 3);
        ADD_FAILURE() << "no error";
    } catch (const YeltoError& e) {
        EXPECT_EQ(e.kind(), YeltoError::Kind::Failed);
    }
}

TEST(LocalEyeFind, RanksTheDescribedElementFirstWithTheHashingEmbedder) {
    const auto window = numbered({
        element("heading", "계정 설정", 20, 10, 200, 24),
        element("field", "검색", 500, 10, 200, 24),
        element("text", "저장되지 않은 변경 사항이 있습니다", 20, 60, 300, 20),
        element("field", "Email", 20, 100, 200, 24),
        element("secure_field", "", 20, 140, 200, 24),
        element("checkbox", "로그인 상태 유지", 20, 180, 200, 20),
        element("button", "Sign in", 20, 220, 80, 28),
        element("link", "도움말", 120, 220, 60, 20),
        element("button", "취소", 400, 300, 60, 28),
        element("button", "저장", 480, 300, 60, 28),
    });
    const HashEmbedder embedder;
    const std::pair<const char*, const char*> cases[] = {
        {"저장 버튼", "저장"},
        {"Sign in", "Sign in"},
        {"검색창", "검색"},
        {"도움말 링크", "도움말"},
        {"cancel 취소", "취소"},
        {"email field", "Email"},
        {"로그인 상태 유지 체크박스", "로그인 상태 유지"},
    };
    for (const auto& [description, expected] : cases) {
        const auto matches = LocalEye::find(description, window, embedder, 3);
        ASSERT_EQ(matches.size(), 3u) << description;
        EXPECT_EQ(matches[0].element.text, expected) << description;
        EXPECT_GT(matches[0].score, matches[1].score) << description;
    }
}

// Case-folded matches score alike; the element whose text is the description as written ranks
// first, wherever it sits.
TEST(LocalEyeFind, AnExactTextRanksFirst) {
    const auto window = numbered({
        element("tab", "page 2", 20, 10, 80, 24),
        element("tab", "page 2", 120, 10, 80, 24),
        element("tab", "page 2", 220, 10, 80, 24),
        element("button", "Page 2", 400, 300, 80, 28),
    });
    const HashEmbedder embedder;
    auto matches = LocalEye::find("Page 2", window, embedder, 4);
    ASSERT_EQ(matches.size(), 4u);
    EXPECT_EQ(matches[0].element.role, "button");
    EXPECT_EQ(matches[1].element.text, "page 2");
    // Outer spaces of the description do not matter; the lower-case description finds the tabs.
    EXPECT_EQ(LocalEye::find("  Page 2 ", window, embedder, 1)[0].element.role, "button");
    EXPECT_EQ(LocalEye::find("page 2", window, embedder, 1)[0].element.role, "tab");
}

}  // namespace
}  // namespace yelto
