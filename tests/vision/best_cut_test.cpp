#include "vision/best_cut.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/json.h"
#include "support/tool_errors.h"
#include "vision/best_cut_tool.h"

namespace yelto {
namespace {

ShotInfo shot(std::string id, std::optional<std::string> date = std::nullopt) {
    ShotInfo s;
    s.id = std::move(id);
    s.date = std::move(date);
    s.width = 4000;
    s.height = 3000;
    return s;
}

// Two unit vectors whose dot product is close to c.
std::pair<std::vector<float>, std::vector<float>> pairWithDot(double c) {
    return {{1.0f, 0.0f}, {static_cast<float>(c), static_cast<float>(std::sqrt(1 - c * c))}};
}

std::string t(int second) { return "2025-07-01T10:00:" + std::string(second < 10 ? "0" : "") + std::to_string(second) + "Z"; }

TEST(BestCutScore, Cases) {
    ShotInfo plain = shot("a");
    EXPECT_EQ(BestCut::score(plain), 50);
    plain.isUtility = true;
    EXPECT_EQ(BestCut::score(plain), 20);
    ShotInfo measured = shot("b");
    measured.aesthetics = 0.5;
    measured.sharpness = 0.8;
    measured.exposure = 0.5;
    EXPECT_DOUBLE_EQ(BestCut::score(measured), 81.25);
    ShotInfo faces = shot("c");
    faces.faces = {{1.0, false, true}, {1.0, std::nullopt, std::nullopt}};
    EXPECT_DOUBLE_EQ(BestCut::score(faces), 83);
    faces.faces = {{0.1, false, std::nullopt}, {0.1, false, std::nullopt}};
    EXPECT_EQ(BestCut::score(faces), 0);  // 10 - 40 clamps to 0
    ShotInfo nan = shot("d");
    nan.sharpness = std::nan("");
    EXPECT_EQ(BestCut::score(nan), 0);
}

std::vector<std::vector<std::string>> groupIds(const BestCutReport& r) {
    std::vector<std::vector<std::string>> out;
    for (const auto& g : r.groups) out.push_back(g.ids);
    return out;
}

TEST(BestCutPick, Grouping) {
    using Groups = std::vector<std::vector<std::string>>;
    // Burst: 2 s apart joins, 4 s apart does not; chains join across the burst span.
    EXPECT_EQ(groupIds(BestCut::pick({{shot("a", t(0)), shot("b", t(2))}}, 3, 0.85, false)), (Groups{{"a", "b"}}));
    EXPECT_TRUE(groupIds(BestCut::pick({{shot("a", t(0)), shot("b", t(4))}}, 3, 0.85, false)).empty());
    EXPECT_EQ(groupIds(BestCut::pick({{shot("c", "2025-07-01T10:00:05Z"), shot("a", t(0)),
                                       shot("b", "2025-07-01T10:00:02.5Z")}},
                                     3, 0.85, false)),
              (Groups{{"a", "b", "c"}}));
    // burstSeconds 0 joins only photos at the same instant; similarity 1 without vectors still groups.
    EXPECT_EQ(groupIds(BestCut::pick({{shot("a", t(0)), shot("b", "2025-07-01T19:00:00+09:00"), shot("c", t(1))}},
                                     0, 1, false)),
              (Groups{{"a", "b"}}));

    // Dated pairs far apart meet the bar 0.95 whatever similarity says.
    auto [u, v96] = pairWithDot(0.96);
    ShotInfo a = shot("a", "2025-01-01T00:00:00Z"), b = shot("b", "2025-06-01T00:00:00Z");
    a.vector = u;
    b.vector = v96;
    EXPECT_EQ(groupIds(BestCut::pick({{a, b}}, 3, 0.99, false)), (Groups{{"a", "b"}}));
    auto [u2, v90] = pairWithDot(0.9);
    b.vector = v90;
    EXPECT_TRUE(groupIds(BestCut::pick({{a, b}}, 3, 0.5, false)).empty());
    // Undated pairs meet min(similarity, 0.95).
    a.date.reset();
    b.date.reset();
    EXPECT_EQ(groupIds(BestCut::pick({{a, b}}, 3, 0.85, false)), (Groups{{"a", "b"}}));
    EXPECT_TRUE(groupIds(BestCut::pick({{a, b}}, 3, 0.95, false)).empty());
    // Vectors of other lengths never compare: the burst rule then joins by time alone.
    ShotInfo c = shot("c", t(0)), d = shot("d", t(1));
    c.vector = std::vector<float>{1, 0};
    d.vector = std::vector<float>{0, 1, 0};
    EXPECT_EQ(groupIds(BestCut::pick({{c, d}}, 3, 0.85, false)), (Groups{{"c", "d"}}));
    d.vector = std::vector<float>{0, 1};  // orthogonal: the burst rule asks for similarity
    EXPECT_TRUE(groupIds(BestCut::pick({{c, d}}, 3, 0.85, false)).empty());
}

TEST(BestCutPick, OrderUndatedLastById) {
    const BestCutReport r = BestCut::pick({{shot("z"), shot("b", t(5)), shot("m"), shot("a", t(9))}}, 3, 0.85, false);
    EXPECT_EQ(r.keep, (std::vector<std::string>{"b", "a", "m", "z"}));
    EXPECT_EQ(r.stats, (BestCutReport::Stats{4, 4, 0, 0}));
}

TEST(BestCutPick, ReasonsAndKinds) {
    using K = BestCutReport::Kind;
    // Equal scores: more pixels wins, the other gets the resolution reason; equal pixels: earlier wins.
    ShotInfo big = shot("b", t(1)), small = shot("a", t(0));
    small.width = 2000;
    BestCutReport r = BestCut::pick({{small, big}}, 3, 0.85, false);
    ASSERT_EQ(r.groups.size(), 1u);
    EXPECT_EQ(r.groups[0].best, "b");
    EXPECT_EQ(r.groups[0].others, (std::vector<BestCutReport::Rejection>{{"a", "낮은 해상도", K::Worse}}));
    small.width = 4000;
    r = BestCut::pick({{small, big}}, 3, 0.85, false);
    EXPECT_EQ(r.groups[0].best, "a");
    EXPECT_EQ(r.reject, (std::vector<BestCutReport::Rejection>{{"b", "거의 같은 사진", K::Worse}}));

    // Closed eyes beat the duplicate reason but keep the duplicate kind; utility in a group; lower score.
    ShotInfo best = shot("best", t(0)), eyes = shot("eyes", t(1)), util = shot("util", t(2)), low = shot("low", t(3)),
             copy = shot("copy", t(4));
    best.sharpness = 0.9;
    eyes.sharpness = 0.9;
    eyes.faces = {{0.1, false, std::nullopt}};
    util.isUtility = true;
    low.sharpness = 0.5;
    copy.sharpness = 0.8;
    best.vector = eyes.vector = copy.vector = std::vector<float>{1, 0};
    r = BestCut::pick({{best, eyes, util, low, copy}}, 3, -1, false);
    ASSERT_EQ(r.groups.size(), 1u);
    EXPECT_EQ(r.groups[0].others, (std::vector<BestCutReport::Rejection>{{"eyes", "눈 감음", K::Duplicate},
                                                                         {"util", "스크린샷·문서", K::Worse},
                                                                         {"low", "품질 점수 낮음", K::Worse},
                                                                         {"copy", "거의 같은 사진", K::Duplicate}}));
    EXPECT_EQ(BestCutTool::summary(r),
              "총 5장 · 1묶음 · 보관 1장 · 제외 4장\n"
              "베스트컷 best · 제외 eyes(눈 감음), util(스크린샷·문서), low(품질 점수 낮음), copy(거의 같은 사진)");

    // Single photos: eyes play no part, utility only with skipUtility. A dark frame also reads
    // unsharp ("dim"): its reason is the exposure, which is what failed.
    ShotInfo blur = shot("blur"), dark = shot("dark"), bright = shot("bright"), closed = shot("closed"),
             doc = shot("doc"), dim = shot("dim"), night = shot("night");
    blur.sharpness = 0.2;
    blur.exposure = 0.45;
    dim.sharpness = 0.2;
    dim.exposure = 0.05;
    // A night shot a little above the darkness bar: unsharp because dim, not shaken.
    night.sharpness = 0.1;
    night.exposure = 0.18;
    dark.exposure = 0.05;
    bright.exposure = 0.95;
    closed.faces = {{0.9, false, std::nullopt}};
    doc.isUtility = true;
    r = BestCut::pick({{blur, dark, bright, closed, doc, dim, night}}, 3, 0.85, false);
    EXPECT_EQ(r.keep, (std::vector<std::string>{"closed", "doc"}));
    EXPECT_EQ(r.reject, (std::vector<BestCutReport::Rejection>{{"blur", "흔들림", K::Bad},
                                                                {"bright", "너무 밝음", K::Bad},
                                                                {"dark", "어두움", K::Bad},
                                                                {"dim", "어두움", K::Bad},
                                                                {"night", "어두움", K::Bad}}));
    r = BestCut::pick({{doc}}, 3, 0.85, true);
    EXPECT_EQ(BestCutTool::summary(r), "총 1장 · 0묶음 · 보관 0장 · 제외 1장\n단독 제외 doc(스크린샷·문서)");
}

// Copies of one photo at two sizes measure alike, the smaller a little crisper: the larger is
// kept. A clearly sharper copy still wins whatever its size.
TEST(BestCutPick, LargestOfNearDuplicatesOfEqualSharpness) {
    ShotInfo full = shot("full-1080p.jpg"), small = shot("small-720p.jpg");
    full.width = 1920, full.height = 1080, small.width = 1280, small.height = 720;
    full.vector = small.vector = std::vector<float>{1, 0};
    full.sharpness = 0.8;
    small.sharpness = 0.815;
    for (const auto& order : {std::vector<ShotInfo>{small, full}, std::vector<ShotInfo>{full, small}}) {
        const BestCutReport r = BestCut::pick(order, 3, 0.85, false);
        EXPECT_EQ(r.keep, (std::vector<std::string>{"full-1080p.jpg"}));
    }
    small.sharpness = 0.95;
    EXPECT_EQ(BestCut::pick({{full, small}}, 3, 0.85, false).keep, (std::vector<std::string>{"small-720p.jpg"}));
}

TEST(BestCutPick, Failures) {
    struct Case {
        std::vector<ShotInfo> shots;
        double burst, similarity;
        std::string message;
    };
    const std::string args = "burst_seconds는 0 이상, similarity는 -1~1이어야 합니다.";
    const std::vector<Case> cases = {
        {{}, -1, 5, "사진이 한 장 이상 필요합니다."},
        {{shot("a")}, -1, 0.5, args},
        {{shot("a")}, INFINITY, 0.5, args},
        {{shot("a")}, 3, 1.5, args},
        {{shot("a")}, 3, NAN, args},
        {{shot("a"), shot("b", "2025-07-01"), shot("a")}, 3, 0.5, "b 사진의 date는 ISO 8601이어야 합니다."},
        {{shot("a"), shot("a"), shot("b", "2025-07-01")}, 3, 0.5, "사진 id는 비어 있거나 중복될 수 없습니다."},
        {{shot("")}, 3, 0.5, "사진 id는 비어 있거나 중복될 수 없습니다."},
        {{shot("b", "2025-07-01 10:00:02")}, 3, 0.5, "b 사진의 date는 ISO 8601이어야 합니다."},
    };
    for (const Case& c : cases) {
        try {
            BestCut::pick(c.shots, c.burst, c.similarity, false);
            ADD_FAILURE() << c.message;
        } catch (const YeltoError& e) {
            EXPECT_EQ(e.kind(), YeltoError::Kind::Usage);
            EXPECT_EQ(e.message(), c.message);
        }
    }
}

TEST(BestCutDecode, SnakeAndCamelKeys) {
    const auto value = parseJSON(
        R"([{"id":"a","width":1,"height":2,"is_utility":true,"faces":[{"quality":0.5,"eyes_open":false}],"vector":[0.5,1],"extra":1},
            {"id":"b","width":1.0,"height":2,"isUtility":true,"faces":null,"date":null}])");
    ASSERT_TRUE(value);
    const auto shots = BestCut::decodeShots(*value);
    ASSERT_EQ(shots.size(), 2u);
    EXPECT_TRUE(shots[0].isUtility);
    EXPECT_TRUE(shots[1].isUtility);
    EXPECT_EQ(shots[0].faces[0].eyesOpen, false);
    EXPECT_EQ(shots[0].vector, (std::vector<float>{0.5f, 1.0f}));
    EXPECT_FALSE(shots[1].date);
}

TEST(BestCutDecode, Refusals) {
    for (const char* text : {"null", "{}", R"([{"width":1,"height":1}])", R"([{"id":"a","width":1.5,"height":1}])",
                             R"([{"id":"a","width":1,"height":1,"faces":[{}]}])", R"([{"id":1,"width":1,"height":1}])",
                             R"([{"id":"a","width":1,"height":1,"vector":["x"]}])", R"([3])"}) {
        try {
            BestCut::decodeShots(*parseJSON(text));
            ADD_FAILURE() << text;
        } catch (const YeltoError& e) {
            EXPECT_EQ(e.message(), "사진 정보 JSON 배열을 확인하세요. 각 사진에 id, width, height가 필요합니다.") << text;
        }
    }
}

TEST(BestCutDot, FixedOrderMatchesPlainSumOnExactValues) {
    std::vector<float> a(19), b(19);
    for (std::size_t i = 0; i < a.size(); ++i) {
        a[i] = static_cast<float>(i);
        b[i] = 0.5f;
    }
    EXPECT_EQ(BestCut::dot(a, b), 85.5f);
    EXPECT_EQ(BestCut::dot({}, {}), 0.0f);
}

}  // namespace
}  // namespace yelto
