#include "eye/eye_tools.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "core/args.h"
#include "core/error.h"
#include "core/json.h"
#include "core/output.h"
#include "eye/eye_fixtures.h"
#include "support/tool_errors.h"
#include "text/compressor.h"

namespace yelto {
namespace {

using test::element;
using test::FakeEyeSource;
using test::ScriptedEmbedder;
using test::snapshot;

const std::string kMinus = "\u2212";

struct Eye {
    std::shared_ptr<FakeEyeSource> source = std::make_shared<FakeEyeSource>();
    std::shared_ptr<ScriptedEmbedder> embedder = ScriptedEmbedder::zero();
    ToolList tools = ZovoRedav::eyeTools(source, embedder);
    const MCPTool& look() const { return *tools[0]; }
    const MCPTool& find() const { return *tools[1]; }
};

EyeSnapshot form() {
    return snapshot({element("field", "", 20, 40, 200, 24), element("button", "저장", 240, 40, 60, 24),
                     element("text", "이름", 20, 10, 40, 16)});
}

// The text before the token line, and the token line itself.
std::pair<std::string, std::string> splitTokenLine(const std::string& text) {
    const std::size_t cut = text.rfind('\n');
    return {text.substr(0, cut), text.substr(cut + 1)};
}

std::string tokenLine(const std::string& body) {
    const std::int64_t tokens = Compressor::estimateTokens(body);
    const std::int64_t saving = std::max<std::int64_t>(0, 100 - tokens * 100 / 1600);
    return "(약 " + std::to_string(tokens) + "토큰, 스크린샷 대비 " + kMinus + std::to_string(saving) + "%)";
}

using test::callError;

TEST(EyeLook, NumbersElementsWithClickPoints) {
    Eye eye;
    eye.source->show(form());
    const MCPToolResult r = eye.look().call({});
    EXPECT_FALSE(r.isError);
    EXPECT_FALSE(r.structured);
    const auto [body, tokens] = splitTokenLine(r.content);
    EXPECT_EQ(body,
              "[메모] 할 일 창 0,25 1440x875 · 요소 3개\n"
              "[1] text \"이름\" (40,18)\n"
              "[2] field \"\" (120,52)\n"
              "[3] button \"저장\" (270,52)");
    EXPECT_EQ(tokens, tokenLine(body));

    const MCPToolResult json = eye.look().call({{"format", "json"}});
    ASSERT_TRUE(json.structured);
    EXPECT_EQ(*json.structured, form().toJSON());
    EXPECT_EQ(json.content, Output::json(form().toJSON()));
}

TEST(EyeLook, ArgumentsReachTheSource) {
    Eye eye;
    eye.source->show(form());
    using Request = FakeEyeSource::Request;
    struct Case {
        JSONValue::Object args;
        Request expected;
    };
    const std::vector<Case> cases = {
        {{}, {std::nullopt, std::nullopt, 200}},
        {{{"window", "front"}}, {std::nullopt, std::nullopt, 200}},
        {{{"window", nullptr}, {"ocr", nullptr}, {"max_elements", nullptr}},
         {std::nullopt, std::nullopt, 200}},
        {{{"window", "Front"}}, {"Front", std::nullopt, 200}},
        {{{"window", "메모"}, {"ocr", true}}, {"메모", true, 200}},
        {{{"window", 12345}, {"ocr", false}}, {"12345", false, 200}},
        {{{"window", 4294967295.0}}, {"4294967295", std::nullopt, 200}},
        {{{"max_elements", 5}}, {std::nullopt, std::nullopt, 5}},
        {{{"max_elements", -5}}, {std::nullopt, std::nullopt, 0}},
    };
    for (const Case& c : cases) {
        eye.look().call(c.args);
        ASSERT_FALSE(eye.source->requests().empty());
        EXPECT_EQ(eye.source->requests().back(), c.expected) << *writeJSON(JSONValue(c.args));
    }
}

TEST(EyeLook, ArgumentErrorsComeBeforeTheLook) {
    Eye eye;
    eye.source->show(form());
    const std::pair<JSONValue::Object, YeltoError> cases[] = {
        {{{"window", 1.5}}, YeltoError::usage("window는 문자열이어야 합니다.")},
        {{{"window", true}}, YeltoError::usage("window는 문자열이어야 합니다.")},
        {{{"ocr", "yes"}}, YeltoError::usage("ocr는 true/false여야 합니다.")},
        {{{"max_elements", 2.5}}, YeltoError::usage("max_elements는 정수여야 합니다.")},
    };
    for (const auto& [args, error] : cases) EXPECT_EQ(callError(eye.look(), args), error);
    EXPECT_TRUE(eye.source->requests().empty());
}

TEST(EyeLook, NegativeMaximumShowsNoElements) {
    Eye eye;
    eye.source->show(form());
    const auto [body, tokens] = splitTokenLine(eye.look().call({{"max_elements", -1}}).content);
    EXPECT_EQ(body, "[메모] 할 일 창 0,25 1440x875 · 요소 0개");
}

TEST(EyeLook, ChangesOnly) {
    Eye eye;
    eye.source->show(form());
    // The first look at a window has nothing to compare with: the whole rendering.
    const std::string first = eye.look().call({{"changes_only", true}}).content;
    EXPECT_TRUE(first.starts_with("[메모] 할 일 창 0,25 1440x875 · 요소 3개\n[1] text"));

    const std::string same = eye.look().call({{"changes_only", true}}).content;
    const std::string sameBody = "[메모] 할 일 · 바뀐 것 없음 (요소 3개)";
    EXPECT_EQ(same, sameBody + "\n" + tokenLine(sameBody));

    // The button got disabled and a message appeared.
    EyeSnapshot next = form();
    next.elements = LocalEye::number(
        {element("field", "", 20, 40, 200, 24), element("button", "저장", 240, 40, 60, 24),
         element("text", "이름", 20, 10, 40, 16), element("text", "저장했습니다", 20, 80, 100, 16)});
    next.elements[2].enabled = false;
    eye.source->show(next);
    const std::string changed = eye.look().call({{"changes_only", true}}).content;
    const std::string changedBody =
        "[메모] 할 일 · 바뀐 것만 (그대로 2개)\n"
        "+ [4] text \"저장했습니다\" (70,88)\n"
        "~ [3] button \"저장\" (270,52) 비활성";
    EXPECT_EQ(changed, changedBody + "\n" + tokenLine(changedBody));

    const MCPToolResult json = eye.look().call({{"changes_only", true}, {"format", "json"}});
    ASSERT_TRUE(json.structured);
    EXPECT_EQ(*json.structured, JSONValue::object({{"diff", EyeDiff{{}, {}, {}, 4, false}.toJSON()},
                                                   {"window_id", JSONValue(7)}}));
    EXPECT_EQ(json.content, Output::json(*json.structured));
}

TEST(EyeLook, EveryLookIsStoredPerWindow) {
    Eye eye;
    eye.source->show(form());
    eye.look().call({});  // stored although changes_only is off

    EyeSnapshot other = form();
    other.windowId = 8;
    other.elements.pop_back();
    eye.source->show(other);
    const std::string firstAtEight = eye.look().call({{"changes_only", true}}).content;
    EXPECT_TRUE(firstAtEight.starts_with("[메모] 할 일 창")) << firstAtEight;

    eye.source->show(form());
    EXPECT_TRUE(eye.look()
                    .call({{"changes_only", true}})
                    .content.starts_with("[메모] 할 일 · 바뀐 것 없음 (요소 3개)"));

    // Another title under the same number is another window.
    EyeSnapshot renamed = form();
    renamed.title = "새 문서";
    eye.source->show(renamed);
    EXPECT_TRUE(eye.look()
                    .call({{"changes_only", true}})
                    .content.starts_with("창이 바뀌었습니다.\n[메모] 새 문서 창"));
}

TEST(EyeLook, FindBetweenTwoLooksIsWhatTheSecondComparesWith) {
    Eye eye;
    eye.source->show(form());
    eye.look().call({});
    EyeSnapshot next = form();
    next.elements.push_back(element("link", "도움말", 300, 200, 40, 16));
    next.elements = LocalEye::number(next.elements);
    eye.source->show(next);
    eye.find().call({{"query", "저장 버튼"}});
    EXPECT_TRUE(eye.look()
                    .call({{"changes_only", true}})
                    .content.starts_with("[메모] 할 일 · 바뀐 것 없음 (요소 4개)"));
}

TEST(EyeLook, WrongChangesOnlyFailsAfterTheLookIsStored) {
    Eye eye;
    eye.source->show(form());
    EXPECT_EQ(callError(eye.look(), {{"changes_only", "yes"}}),
              YeltoError::usage("changes_only는 true/false여야 합니다."));
    EXPECT_EQ(eye.source->requests().size(), 1u);
    EXPECT_TRUE(eye.look().call({{"changes_only", true}}).content.starts_with("[메모] 할 일 · 바뀐 것 없음"));
}

TEST(EyeLook, SourceFailurePassesThroughAndStoresNothing) {
    Eye eye;
    eye.source->fail(YeltoError::notFound("창을 찾을 수 없습니다: 메모"));
    EXPECT_EQ(callError(eye.look(), {{"changes_only", true}}),
              YeltoError::notFound("창을 찾을 수 없습니다: 메모"));
    eye.source->show(form());
    EXPECT_TRUE(eye.look().call({{"changes_only", true}}).content.starts_with("[메모] 할 일 창"));
}

TEST(EyeLook, TokenSaving) {
    Eye eye;
    std::vector<EyeElement> many;
    for (int i = 0; i < 200; ++i)
        many.push_back(element("text", "아주 긴 줄의 글자 " + std::to_string(i), 0, 20 * i, 300, 16));
    eye.source->show(snapshot(many));
    const auto [body, tokens] = splitTokenLine(eye.look().call({}).content);
    ASSERT_GE(Compressor::estimateTokens(body), 1600);
    EXPECT_TRUE(tokens.ends_with("스크린샷 대비 " + kMinus + "0%)")) << tokens;

    eye.source->show(snapshot({}));
    const auto [small, smallTokens] = splitTokenLine(eye.look().call({}).content);
    const std::int64_t t = Compressor::estimateTokens(small);
    EXPECT_EQ(smallTokens, "(약 " + std::to_string(t) + "토큰, 스크린샷 대비 " + kMinus +
                               std::to_string(100 - t * 100 / 1600) + "%)");
}

TEST(EyeFind, TextAndArguments) {
    Eye eye;
    eye.source->show(form());
    const MCPToolResult r = eye.find().call({{"query", "저장 버튼"}, {"window", "front"}});
    EXPECT_FALSE(r.isError);
    EXPECT_FALSE(r.structured);
    const std::vector<std::string> lines = [&] {
        std::vector<std::string> out;
        std::size_t pos = 0, lf;
        while ((lf = r.content.find('\n', pos)) != std::string::npos) {
            out.push_back(r.content.substr(pos, lf - pos));
            pos = lf + 1;
        }
        out.push_back(r.content.substr(pos));
        return out;
    }();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "[3] button \"저장\" (270,52) 점수 1.45");
    EXPECT_EQ(lines[1], "[1] text \"이름\" (40,18) 점수 0.0");
    EXPECT_EQ(eye.source->requests().back(), (FakeEyeSource::Request{std::nullopt, std::nullopt, 400}));

    struct Case {
        JSONValue::Object args;
        std::size_t matches;
    };
    const Case cases[] = {
        {{{"query", "저장"}, {"limit", 0}}, 1},
        {{{"query", "저장"}, {"limit", -7}}, 1},
        {{{"query", "저장"}, {"limit", 2}}, 2},
        {{{"query", ""}, {"limit", 10}}, 3},  // an empty description is a description
    };
    for (const Case& c : cases) {
        const std::string text = eye.find().call(c.args).content;
        EXPECT_EQ(static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) + 1, c.matches)
            << text;
    }

    eye.find().call({{"query", "x"}, {"window", "Front"}});
    EXPECT_EQ(eye.source->requests().back().window, "Front");
}

TEST(EyeFind, Errors) {
    Eye eye;
    eye.source->show(form());
    EXPECT_EQ(callError(eye.find(), {}), YeltoError::usage("query가 필요합니다."));
    EXPECT_EQ(callError(eye.find(), {{"query", nullptr}}), YeltoError::usage("query가 필요합니다."));
    EXPECT_EQ(callError(eye.find(), {{"query", 3}}), YeltoError::usage("query는 문자열이어야 합니다."));
    EXPECT_EQ(callError(eye.find(), {{"query", "저장"}, {"window", 12345}}),
              YeltoError::usage("window는 문자열이어야 합니다."));
    EXPECT_TRUE(eye.source->requests().empty());

    // limit is read after the look, which stays stored.
    EXPECT_EQ(callError(eye.find(), {{"query", "저장"}, {"limit", "3"}}),
              YeltoError::usage("limit은 정수여야 합니다."));
    EXPECT_TRUE(eye.look().call({{"changes_only", true}}).content.starts_with("[메모] 할 일 · 바뀐 것 없음"));

    auto failing = std::make_shared<ScriptedEmbedder>(
        [](const std::string&) -> std::vector<float> { throw YeltoError::failed("임베딩 실패"); });
    const ToolList tools = ZovoRedav::eyeTools(eye.source, failing);
    EXPECT_EQ(callError(*tools[1], {{"query", "저장"}}), YeltoError::failed("임베딩 실패"));
}

TEST(EyeFind, JSONAndEmptyWindow) {
    Eye eye;
    EyeSnapshot two =
        snapshot({element("button", "저장", 240, 40, 60, 24), element("field", "", 20, 40, 200, 24)});
    two.elements[0].enabled = false;  // the field, first in reading order
    eye.source->show(two);
    const MCPToolResult r = eye.find().call({{"query", "저장 버튼"}, {"limit", 5}, {"format", "json"}});
    EXPECT_EQ(r.content, "2");
    ASSERT_TRUE(r.structured);
    const JSONValue::Array& matches = *r.structured->get("matches")->arrayValue();
    ASSERT_EQ(matches.size(), 2u);
    JSONValue expected = two.elements[1].toJSON();
    expected["score"] = 1.45;
    expected["cx"] = 270;
    expected["cy"] = 52;
    EXPECT_EQ(matches[0], expected);
    EXPECT_EQ(*matches[1].get("enabled"), JSONValue(false));
    EXPECT_EQ(*matches[1].get("score"), JSONValue(-0.1));
    EXPECT_EQ(r.structured->objectValue()->size(), 1u);

    eye.source->show(snapshot({}));
    EXPECT_EQ(eye.find().call({{"query", "저장"}}).content, "찾지 못했습니다.");
    const MCPToolResult none = eye.find().call({{"query", "저장"}, {"format", "json"}});
    EXPECT_EQ(none.content, "0");
    EXPECT_EQ(*none.structured, JSONValue::object({{"matches", JSONValue::array()}}));
}

TEST(EyeFind, UnreadableScoresStillAnswer) {
    Eye eye;
    eye.embedder = std::make_shared<ScriptedEmbedder>([](const std::string& text) {
        const float bad = text == "button 저장" ? std::numeric_limits<float>::quiet_NaN() : 0.0f;
        return std::vector<float>{bad, 1};
    });
    eye.tools = ZovoRedav::eyeTools(eye.source, eye.embedder);
    eye.source->show(form());
    const MCPToolResult json = eye.find().call({{"query", "저장 버튼"}, {"format", "json"}});
    const JSONValue::Array& matches = *json.structured->get("matches")->arrayValue();
    ASSERT_EQ(matches.size(), 3u);
    EXPECT_EQ(*matches[2].get("text"), JSONValue("저장"));
    EXPECT_EQ(matches[2].get("score"), nullptr);
    EXPECT_NE(matches[2].get("cx"), nullptr);
    EXPECT_TRUE(
        eye.find().call({{"query", "저장 버튼"}}).content.ends_with("[3] button \"저장\" (270,52) 점수 nan"));
}

TEST(EyeFind, WithoutAnEmbedderRanksByHashing) {
    const auto source = std::make_shared<FakeEyeSource>();
    source->show(form());
    const ToolList tools = ZovoRedav::eyeTools(source, nullptr);
    EXPECT_TRUE(
        tools[1]->call({{"query", "저장 버튼"}}).content.starts_with("[3] button \"저장\" (270,52) 점수 "));
}

TEST(EyeMemoryStore, SwapAndLatest) {
    EyeMemory memory;
    EXPECT_FALSE(memory.swap(form()));
    EXPECT_EQ(memory.latest(7), form());
    EXPECT_FALSE(memory.latest(std::nullopt));
    EXPECT_FALSE(memory.latest(8));
    EyeSnapshot next = form();
    next.elapsedMs = 99;
    EXPECT_EQ(memory.swap(next), form());
    EXPECT_EQ(memory.latest(7), next);
}

TEST(EyeMemoryStore, ConcurrentSwapsLoseNoLook) {
    // Every look stored is handed back exactly once, by the swap that replaced it.
    EyeMemory memory;
    constexpr int kThreads = 8, kEach = 200;
    std::vector<std::vector<std::int64_t>> returned(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i) {
                EyeSnapshot s = snapshot({}, "창", static_cast<std::uint32_t>(i % 3));
                s.elapsedMs = t * kEach + i;
                if (auto previous = memory.swap(std::move(s))) returned[t].push_back(previous->elapsedMs);
            }
        });
    }
    for (auto& thread : threads) thread.join();
    std::vector<std::int64_t> all;
    for (auto& r : returned) all.insert(all.end(), r.begin(), r.end());
    for (std::uint32_t w = 0; w < 3; ++w) all.push_back(memory.latest(w)->elapsedMs);
    std::sort(all.begin(), all.end());
    ASSERT_EQ(all.size(), static_cast<std::size_t>(kThreads * kEach));
    for (std::size_t i = 0; i < all.size(); ++i) EXPECT_EQ(all[i], static_cast<std::int64_t>(i));
}

}  // namespace
}  // namespace yelto
