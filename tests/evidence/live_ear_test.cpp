#include "evidence/live_ear.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core/error.h"
#include "core/json.h"
#include "support/scripted_gpu_backend.h"
#include "support/tool_errors.h"

namespace yelto {
namespace {

constexpr std::string_view kPrompt =
    "회의 중 한 발언이 '내가 지금 클라우드 AI에 물어볼 일'인지 판정한다. kind: question_to_me(나에게 "
    "의견·확인을 요청), fact_check(숫자·사실 주장이 맞는지), unknown_term(모를 만한 용어). 잡담·형식적 인사면 "
    "need=false. ask는 맥락을 담은 한 줄 질문. JSON만. 견본: {\"need\":true,\"kind\":\"fact_check\",\"ask\":\"한 줄\"}";

using LiveEar::Candidate;
using LiveEar::Segment;

JSONValue::Object object(const std::string& text) { return *parseJSON(text)->objectValue(); }

std::shared_ptr<test::ScriptedGPUBackend> downBackend() {
    auto backend = std::make_shared<test::ScriptedGPUBackend>();
    backend->failWhenUserSays("", YeltoError::failed("down"));
    return backend;
}

TEST(LiveEarCandidates, RulesInOrder) {
    EXPECT_EQ(kPrompt.size(), 382u);
    const struct {
        std::string speaker;
        std::string text;
        std::vector<std::string> me;
        std::vector<std::string> glossary;
        std::string kind;  // "" for none
        std::string term;
    } cases[] = {
        {"박", "Kim, 이거 어떻게 생각해요", {"kim"}, {}, "question_to_me", ""},
        {"박", "kim 씨 왔어요", {"Kim"}, {}, "", ""},
        {"박", "kim 씨 SLA 봤어요", {"Kim"}, {}, "unknown_term", "SLA"},
        {"박", "이거 어떻게 생각해요?", {"Kim"}, {}, "", ""},
        {"kim", "Kim? 30% 정말? GitHub", {"Kim"}, {}, "", ""},
        {"박", "Kim 괜찮아?", {}, {}, "", ""},
        {"박", "매출이 30% 늘었다는데 정말인가요", {"Kim"}, {}, "fact_check", ""},
        {"박", "매출이 늘었다는데 정말인가요", {"Kim"}, {}, "", ""},
        {"박", "매출이 ٣٠% 늘었다는데 정말인가요", {"Kim"}, {}, "fact_check", ""},
        {"박", "PDF 파일로 주세요", {}, {}, "", ""},
        {"박", "PDFs 보내 주세요", {}, {}, "unknown_term", "PDFs"},
        {"박", "Kubernetes 클러스터", {}, {}, "", ""},
        {"박", "GitHub 저장소", {}, {}, "unknown_term", "GitHub"},
        {"박", "GitHub에 올려요", {}, {}, "", ""},
        {"박", "GitHub 저장소", {}, {"github"}, "", ""},
        {"박", "GitHub 저장소", {}, {"git"}, "unknown_term", "GitHub"},
        {"박", "OK API 다음 iPhone", {}, {}, "unknown_term", "iPhone"},
        {"박", "", {"Kim"}, {}, "", ""},
    };
    for (const auto& c : cases) {
        std::set<std::string, std::less<>> glossary(c.glossary.begin(), c.glossary.end());
        const auto found = LiveEar::candidates({{0, c.speaker, c.text}}, c.me, glossary);
        if (c.kind.empty()) {
            EXPECT_TRUE(found.empty()) << c.text;
            continue;
        }
        ASSERT_EQ(found.size(), 1u) << c.text;
        EXPECT_EQ(found[0], (Candidate{0, c.kind, c.term})) << c.text;
    }
    EXPECT_EQ(LiveEar::commonAcronyms().size(), 20u);
}

TEST(LiveEarRun, PromptsContextAndOneCallPerTerm) {
    std::vector<Segment> segments = {
        {0, "이", "시작할게요"}, {10, "박", "SLA 기준이 뭐죠"}, {70, "최", "다음 안건"},
        {70.5, "박", "SLA 다시 보죠 그리고 QPS"}, {100, "정", "늦게 적힌 말"}, {70.5, "박", "Kim, 확인 부탁해요"},
    };
    auto backend = std::make_shared<test::ScriptedGPUBackend>();
    backend->reply({R"({"need":true,"kind":"bogus","ask":""})"});
    const auto moments = LiveEar::run(segments, {"Kim", "김"}, {}, 60, *backend);
    const auto log = backend->generateLog();
    ASSERT_EQ(log.size(), 2u);  // SLA once; the second SLA segment gives no moment at all
    for (const auto& request : log) {
        EXPECT_EQ(request.content("system"), kPrompt);
        EXPECT_EQ(request.options, GenerateOptions("big", 160, 0, 1, false));
    }
    EXPECT_EQ(log[0].content("user"), "나: Kim, 김\n직전 맥락:\n이: 시작할게요\n\n발언: 박: SLA 기준이 뭐죠\n규칙 후보: unknown_term (SLA)");
    // 10 s lies 60.5 s back (out); an earlier-listed segment with a later start always counts.
    EXPECT_EQ(log[1].content("user"),
              "나: Kim, 김\n직전 맥락:\n최: 다음 안건\n박: SLA 다시 보죠 그리고 QPS\n정: 늦게 적힌 말\n\n"
              "발언: 박: Kim, 확인 부탁해요\n규칙 후보: question_to_me");
    ASSERT_EQ(moments.size(), 2u);
    EXPECT_EQ(moments[0], (LiveEar::Moment{10, "unknown_term", "'SLA'가 무엇인지 한 줄로 설명해 줘.", "SLA 기준이 뭐죠",
                                           "이: 시작할게요", true}));
    EXPECT_EQ(moments[1].ask, "Kim, 확인 부탁해요");
    EXPECT_TRUE(moments[1].modelUsed);

    // Exactly the window back is in; at most the eight latest lines, never the segment's own.
    std::vector<Segment> many;
    for (int i = 0; i < 10; ++i) many.push_back({static_cast<double>(i), "s", std::to_string(i)});
    many.push_back({60, "박", "SLA 뭐죠"});
    const auto last = LiveEar::run(many, {}, {}, 60, *backend);
    ASSERT_EQ(last.size(), 1u);
    EXPECT_EQ(last[0].context, "s: 2\ns: 3\ns: 4\ns: 5\ns: 6\ns: 7\ns: 8\ns: 9");
    for (const auto& [at, context] : {std::pair{60.0, "a: 먼저"}, std::pair{60.5, ""}})
        EXPECT_EQ(LiveEar::run({{0, "a", "먼저"}, {at, "박", "SLA 뭐죠"}}, {}, {}, 60, *backend).at(0).context, context)
            << at;
}

TEST(LiveEarRun, RepliesDecideNeedKindAndAsk) {
    const struct {
        std::string reply;
        bool kept;
        std::string kind;
        std::string ask;
        bool modelUsed;
    } cases[] = {
        {R"({"need":false})", false, "", "", false},
        {R"({"need":"false","kind":"fact_check","ask":"정말 30%인가?"})", true, "fact_check", "정말 30%인가?", true},
        {R"({"kind":"unknown_term"})", true, "unknown_term", "Kim, 30% 맞나요?", true},
        {"[1,2]", true, "question_to_me", "Kim, 30% 맞나요?", true},
        {"그냥 글", true, "question_to_me", "Kim, 30% 맞나요?", false},
        {"", true, "question_to_me", "Kim, 30% 맞나요?", false},
    };
    for (const auto& c : cases) {
        auto backend = std::make_shared<test::ScriptedGPUBackend>();
        backend->reply({c.reply});
        const auto moments = LiveEar::run({{3, "박", "Kim, 30% 맞나요?"}}, {"Kim"}, {}, 60, *backend);
        ASSERT_EQ(moments.size(), c.kept ? 1u : 0u) << c.reply;
        if (!c.kept) continue;
        EXPECT_EQ(moments[0].kind, c.kind) << c.reply;
        EXPECT_EQ(moments[0].ask, c.ask) << c.reply;
        EXPECT_EQ(moments[0].modelUsed, c.modelUsed) << c.reply;
    }
}

TEST(LiveEarRun, AThrownCallIsARuleMomentAndTheNextCandidateStillAsks) {
    auto backend = std::make_shared<test::ScriptedGPUBackend>();
    backend->failWhenUserSays("SLA", YeltoError::failed("down"));
    backend->reply({R"({"ask":"새 질문"})"});
    const auto moments =
        LiveEar::run({{1, "박", "SLA 뭐예요"}, {200, "박", "QPS 뭐예요"}}, {}, {}, 60, *backend);
    ASSERT_EQ(moments.size(), 2u);
    EXPECT_FALSE(moments[0].modelUsed);
    EXPECT_EQ(moments[0].ask, "'SLA'가 무엇인지 한 줄로 설명해 줘.");
    EXPECT_EQ(moments[1].ask, "새 질문");
    EXPECT_EQ(backend->generateLog().size(), 2u);
}

TEST(LiveEarTool, TextJsonAndArguments) {
    const LiveEarTool tool(downBackend());
    const MCPToolResult r = tool.call(object(
        R"({"segments":[{"start":12.4,"speaker":"박","text":"Kim, 이거 어떻게 생각해요?"},{"text":7},"x",
                        {"text":"GitHub 저장소","start":"늦게"},{"start":30.5,"text":"CI 봤어요"}],"me":"Kim"})"));
    EXPECT_EQ(r.content,
              "12초 [question_to_me] Kim, 이거 어떻게 생각해요?\n0초 [unknown_term] 'GitHub'가 무엇인지 한 줄로 설명해 "
              "줘.\n30초 [unknown_term] 'CI'가 무엇인지 한 줄로 설명해 줘.");
    ASSERT_TRUE(r.structured->get("moments")->arrayValue());
    EXPECT_EQ(r.structured->get("moments")->arrayValue()->size(), 3u);
    EXPECT_EQ(*r.structured->get("moments")->arrayValue()->at(0).get("model_used"), JSONValue(false));
    // The context counts kept segments only: the GitHub line is before CI.
    EXPECT_EQ(*r.structured->get("moments")->arrayValue()->at(2).get("context")->stringValue(),
              "박: Kim, 이거 어떻게 생각해요?\n: GitHub 저장소");

    const MCPToolResult none = tool.call(object(R"({"segments":[],"me":[],"format":"json"})"));
    EXPECT_EQ(none.content, "[]");
    EXPECT_EQ(tool.call(object(R"({"segments":[],"me":[]})")).content, "물어볼 순간 없음");
    for (const std::string arguments : {R"({"segments":{},"me":["a"]})", R"({"segments":[]})", R"({"me":["a"]})",
                                        R"({"segments":[],"me":null})"})
        EXPECT_EQ(std::string(test::callError(tool, object(arguments)).what()), "segments와 me가 필요합니다.")
            << arguments;
    EXPECT_EQ(std::string(test::callError(tool, object(R"({"segments":[],"me":[1]})")).what()),
              "me는 문자열 배열이어야 합니다.");
    EXPECT_EQ(std::string(test::callError(tool, object(R"({"segments":[],"me":[],"glossary":3})")).what()),
              "glossary는 문자열 배열이어야 합니다.");
}

}  // namespace
}  // namespace yelto
