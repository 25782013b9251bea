#include "evidence/claim_check.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <memory>

#include "core/error.h"
#include "support/scripted_gpu_backend.h"
#include "support/test_support.h"
#include "support/tool_errors.h"

namespace yelto {
namespace {

using Strings = std::vector<std::string>;

TEST(ClaimCheckNumbers, TokensInOrderWithCommasRemoved) {
    const struct {
        std::string text;
        Strings tokens;
    } cases[] = {
        {"1,200원 · 3.5% · 버전 2.0.1", {"1200", "3.5", "2.0", "1"}},
        {"숫자 없음", {}},
        {"1.50 and 007, 8080", {"1.50", "007", "8080"}},
        {"x,1,,2.", {"12"}},
        {"١٢ and ３", {"١٢", "３"}},  // any Unicode decimal digit
    };
    for (const auto& c : cases) EXPECT_EQ(ClaimCheck::numbers(c.text), c.tokens) << c.text;
}

TEST(ClaimCheckNumbers, ScaledValuesAsWritten) {
    const struct {
        std::string claim;
        Strings tokens;
    } cases[] = {
        {"30초", {"30", "30000", "0.03", "30720"}},
        {"0.05초", {"0.05", "50", "5e-05", "51.2"}},
        {"5회", {"5", "5000", "0.005", "5120"}},
        {"1.1KB", {"1.1", "1100", "0.0011", "1126.4"}},
        {"1,000", {"1000", "1000000", "1", "1024000"}},
        {"100000000000000000", {"100000000000000000", "1e+20", "100000000000000", "1.024e+20"}},
        {"٣ 개", {"٣"}},  // digits other than ASCII do not read as a number
    };
    for (const auto& c : cases) EXPECT_EQ(ClaimCheck::scaledTokens(c.claim), c.tokens) << c.claim;

    // A number too long for a double scales to infinity, which no quote token equals.
    const std::string huge(400, '9');
    const Strings scaled = ClaimCheck::scaledTokens(huge);
    EXPECT_EQ(scaled, (Strings{huge, "inf", "inf", "inf"}));
    EXPECT_TRUE(ClaimCheck::numberMismatch(huge, "inf 99"));
}

TEST(ClaimCheckNumbers, CrossCheck) {
    const struct {
        std::string claim, quote;
        bool mismatch;
    } cases[] = {
        {"타임아웃은 30초", "timeout_ms: 30000", false},
        {"최대 5회 재시도", "max_retries: 3", true},
        {"버퍼는 30KB", "buffer_bytes: 30720", false},  // ×1024
        {"30720바이트", "30KB", true},                  // no division by 1024
        {"지연은 0.05초", "delay_ms: 50", false},
        {"1,000건", "limit: 1000", false},
        {"1.50배", "ratio: 1.5", true},
        {"숫자 없는 주장", "port: 8080", false},
        {"포트 8080", "숫자 없는 인용", false},
        {"100000000000000000건", "100000000000000000000", true},  // 1e+20 stays apart
    };
    for (const auto& c : cases)
        EXPECT_EQ(ClaimCheck::numberMismatch(c.claim, c.quote), c.mismatch) << c.claim;
}

TEST(ClaimCheckSentences, FallbackSplit) {
    const struct {
        std::string answer;
        Strings sentences;
    } cases[] = {
        {"서버는 8080 포트를 쓴다. 재시도는 3회다.", {"서버는 8080 포트를 쓴다", "재시도는 3회다"}},
        {"- 첫 번째 항목입니다\n• 두 번째 항목입니다\n\t* 세 번째 항목입니다\n짧다",
         {"첫 번째 항목입니다", "두 번째 항목입니다", "세 번째 항목입니다"}},
        {"버전 3.5를 쓴다고 합니다!그리고", {"버전 3.5를 쓴다고 합니다!그리고"}},
        {"정말로 그런가요? 네 맞습니다。끝", {"정말로 그런가요", "네 맞습니다。끝"}},
        {"It ends here.", {"It ends here"}},
        {"", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(ClaimCheck::sentences(c.answer), c.sentences) << c.answer;
}

class ClaimCheckRun : public ::testing::Test {
protected:
    ClaimCheckRun() {
        conf = dir.write("conf/app.yaml", "max_retries: 3\ntimeout_ms: 30000\n");
        root = dir.path() + "/conf";
        source = std::filesystem::canonical(conf).string() + ":1-2";
    }
    ClaimCheck::Result run(const std::string& answer, std::int64_t maxClaims = 12) {
        return ClaimCheck::run(answer, {root}, maxClaims, backend);
    }

    test::TempDir dir;
    std::string conf, root, source;
    test::ScriptedGPUBackend backend;
};

// The example of a new user: the model leaves the split empty and names a quote per claim; the
// number cross-check turns the retry claim.
TEST_F(ClaimCheckRun, NumberCrossCheckTurnsASupportedVerdict) {
    const std::string answer = "최대 5회 재시도한다. 타임아웃은 30초다.";
    backend.replyWhenUserSays("주장: 최대", {R"({"verdict":"supported","doc":0,"quote":"max_retries: 3"})"});
    backend.replyWhenUserSays("주장: 타임아웃",
                              {R"({"verdict":"supported","doc":0,"quote":"timeout_ms: 30000"})"});
    backend.reply({""});
    ClaimCheckTool tool(std::shared_ptr<const GPUBackend>(&backend, [](const GPUBackend*) {}));
    const MCPToolResult result = tool.call({{"answer", answer}, {"roots", JSONValue::array({root})}});
    EXPECT_EQ(result.content, "맞음 1 · 틀림 1 · 모름 0\n- [contradicted] 최대 5회 재시도한다 ← 근거[" +
                                  source + "]: max_retries: 3");
    ASSERT_TRUE(result.structured);
    const JSONValue& first = result.structured->get("items")->arrayValue()->at(0);
    EXPECT_EQ(*first.get("number_mismatch"), JSONValue(true));
    EXPECT_EQ(*result.structured->get("items")->arrayValue()->at(1).get("number_mismatch"), JSONValue(false));

    // Exact messages and options: one split, then one judge per claim.
    const auto log = backend.generateLog();
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[0].content("system").size(), 192u);
    EXPECT_EQ(log[0].content("user"), answer);
    EXPECT_EQ(log[0].options.maxTokens, 600);
    EXPECT_EQ(log[1].content("system").size(), 818u);
    EXPECT_TRUE(log[1].content("system").ends_with(
        R"({"verdict":"contradicted","doc":0,"quote":"  auto_enabled: false"})"));
    EXPECT_EQ(log[1].content("user"),
              "주장: 최대 5회 재시도한다\n\n근거 문단:\n[0] max_retries: 3\ntimeout_ms: 30000");
    for (const auto& request : log) {
        EXPECT_EQ(request.messages.size(), 2u);
        EXPECT_EQ(request.options.model, "big");
        EXPECT_EQ(request.options.temperature, 0);
        EXPECT_EQ(request.options.n, 1);
        EXPECT_FALSE(request.options.speculative);
        EXPECT_FALSE(request.options.prefixCacheKey);
        EXPECT_FALSE(request.options.adapter);
    }
    EXPECT_EQ(log[2].options.maxTokens, 300);

    const MCPToolResult json =
        tool.call({{"answer", answer}, {"roots", JSONValue::array({root})}, {"format", "json"}});
    EXPECT_NE(json.content.find("\"number_mismatch\": true"), std::string::npos);
    EXPECT_EQ(json.structured, result.structured);
}

TEST_F(ClaimCheckRun, ModelClaimsAreFilteredAndClamped) {
    backend.replyWhenUserSays("답 본문", {R"({"claims":["짧다", "재시도는 세 번이다", 7, "타임아웃 값"]})"});
    const auto result = run("답 본문");
    ASSERT_EQ(result.items.size(), 2u);
    EXPECT_EQ(result.items[0].claim, "재시도는 세 번이다");
    EXPECT_EQ(result.items[1].claim, "타임아웃 값");

    JSONValue many = JSONValue::array();
    for (int i = 0; i < 80; ++i) many.push("주장 번호 " + std::to_string(i));
    test::ScriptedGPUBackend lots;
    lots.replyWhenUserSays("많은 답", {*writeJSON(JSONValue::object({{"claims", many}}))});
    EXPECT_EQ(ClaimCheck::run("많은 답", {root}, 80, lots).items.size(), 50u);
    EXPECT_EQ(ClaimCheck::run("많은 답", {root}, -3, lots).items.size(), 0u);
    EXPECT_EQ(ClaimCheck::text(ClaimCheck::run("많은 답", {root}, 0, lots)), "맞음 0 · 틀림 0 · 모름 0");
}

TEST_F(ClaimCheckRun, JudgeRepliesThatCountAsUnknownOrAreMended) {
    const struct {
        std::string reply;
        std::string verdict;
        std::optional<std::string> quote;
    } cases[] = {
        {R"({"verdict":"supported","doc":0})", "unknown", std::nullopt},
        {R"({"verdict":"supported","doc":0,"quote":"   "})", "unknown", std::nullopt},
        {R"({"verdict":"supported","doc":0,"quote":"max_retries: 9"})", "unknown", std::nullopt},
        {R"({"verdict":"SUPPORTED","doc":0,"quote":"timeout_ms: 30000"})", "supported", "timeout_ms: 30000"},
        {R"({"verdict":"supported.","doc":0,"quote":"timeout_ms: 30000"})", "unknown", "timeout_ms: 30000"},
        {R"({"verdict":"contradicted","doc":7,"quote":"  timeout_ms: 30000\n"})", "contradicted",
         "  timeout_ms: 30000\n"},
        {R"(판정: ```json {"verdict":"supported","doc":1.5,"quote":"timeout_ms"} ```)", "supported",
         "timeout_ms"},
        {"not json at all", "unknown", std::nullopt},
    };
    for (const auto& c : cases) {
        test::ScriptedGPUBackend judge;
        judge.replyWhenUserSays("주장: ", {c.reply});
        judge.reply({""});
        const auto result = ClaimCheck::run("타임아웃은 삼십초 정도다.", {root}, 12, judge);
        ASSERT_EQ(result.items.size(), 1u) << c.reply;
        const auto& item = result.items[0];
        EXPECT_EQ(item.verdict, c.verdict) << c.reply;
        EXPECT_EQ(item.quote, c.quote) << c.reply;
        EXPECT_EQ(item.source, c.quote ? std::optional<std::string>(source) : std::nullopt) << c.reply;
        EXPECT_FALSE(item.numberMismatch);
    }
}

// A quote found in another ranked passage than the one the model named takes that passage's source.
TEST(ClaimCheckQuote, LocatedInTheFirstPassageThatHoldsIt) {
    test::TempDir dir;
    dir.write("a.md", "배포 일정 메모");
    dir.write("b.md", "배포 담당은 민지");
    dir.write("c.md", "배포 시간은 오후 3시");
    const std::string root = std::filesystem::canonical(dir.path()).string();
    test::ScriptedGPUBackend backend;
    backend.onRerank([](std::string_view, const std::vector<std::string>& documents) {
        std::vector<double> scores;
        for (const auto& d : documents) scores.push_back(d.find("시간") != std::string::npos ? 1.0 : 0.5);
        return scores;
    });
    backend.replyWhenUserSays("주장: ", {R"({"verdict":"supported","doc":0,"quote":"담당은 민지"})"});
    backend.reply({""});
    const auto result = ClaimCheck::run("배포 담당은 민지입니다.", {dir.path()}, 12, backend);
    ASSERT_EQ(result.items.size(), 1u);
    EXPECT_EQ(result.items[0].source, root + "/b.md:1-1");
    const auto log = backend.generateLog();
    EXPECT_EQ(log.back().content("user").rfind(
                  "주장: 배포 담당은 민지입니다\n\n근거 문단:\n[0] 배포 시간은 오후 3시\n\n[1] ", 0),
              0u);
}

// Quotes are located and cross-checked as the model wrote them, then returned masked.
TEST_F(ClaimCheckRun, ReturnedQuotesAreMasked) {
    dir.write("conf/db.conf", "DB_PASSWORD=Tr0ub4dor&3x contact admin@example.com port 5432\n");
    backend.replyWhenUserSays(
        "주장: ",
        {R"({"verdict":"supported","doc":0,"quote":"DB_PASSWORD=Tr0ub4dor&3x contact admin@example.com port 5432"})"});
    backend.reply({""});
    const auto result = run("데이터베이스 포트는 5432번이다.");
    ASSERT_EQ(result.items.size(), 1u);
    const auto& item = result.items[0];
    EXPECT_EQ(item.verdict, "supported");
    ASSERT_TRUE(item.quote);
    EXPECT_EQ(item.quote->find("Tr0ub4dor"), std::string::npos) << *item.quote;
    EXPECT_EQ(item.quote->find("admin@example.com"), std::string::npos) << *item.quote;
    EXPECT_NE(item.quote->find("5432"), std::string::npos) << *item.quote;
}

// With the model down every claim of the fallback split comes back unknown.
TEST_F(ClaimCheckRun, ModelDownGivesUnknownClaims) {
    backend.failWhenUserSays("", YeltoError::failed("down"));
    backend.onRerank([](std::string_view, const std::vector<std::string>&) -> std::vector<double> {
        throw YeltoError::failed("down");
    });
    const auto result = run("서버는 8080 포트를 쓴다. 재시도는 3회다.");
    ASSERT_EQ(result.items.size(), 2u);
    EXPECT_EQ(result.items[0].claim, "서버는 8080 포트를 쓴다");
    EXPECT_EQ(result.unknown, 2);
    EXPECT_EQ(ClaimCheck::text(result),
              "맞음 0 · 틀림 0 · 모름 2\n- [unknown] 서버는 8080 포트를 쓴다\n- [unknown] 재시도는 3회다");
}

// What the files settle is settled before any model question: a path that does not exist and a
// code name found nowhere are contradicted even with the model down; the rest stay the model's.
TEST(ClaimCheckSettled, MissingPathsAndNamesAreContradictedWithoutTheModel) {
    test::TempDir project;
    project.write("src/requests/adapters.py", "class HTTPAdapter:\n    def send(self, request):\n        pass\n");
    project.write("src/requests/utils.py", "def get_auth_from_url(url):\n    return url\n");
    test::ScriptedGPUBackend backend;
    backend.failWhenUserSays("", YeltoError::failed("down"));
    backend.onRerank([](std::string_view, const std::vector<std::string>&) -> std::vector<double> {
        throw YeltoError::failed("down");
    });
    const auto result = ClaimCheck::run(
        "The adapter lives in src/requests/adapters.py. Retries are set in src/requests/retry.py. "
        "`HTTPAdapter.send` posts the request. `HTTPAdapter.send_all` batches them. "
        "requests.utils.get_auth_from_url splits the URL. The function (see above) is short.",
        {project.path()}, 12, backend);
    ASSERT_EQ(result.items.size(), 6u);
    const std::vector<std::pair<std::string, std::optional<std::string>>> expected = {
        {"unknown", std::nullopt},
        {"contradicted", "없는 경로: src/requests/retry.py"},
        {"unknown", std::nullopt},
        {"contradicted", "없는 이름: HTTPAdapter.send_all"},
        {"unknown", std::nullopt},
        {"unknown", std::nullopt},  // a word of prose before "(" is no code name
    };
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(result.items[i].verdict, expected[i].first) << result.items[i].claim;
        EXPECT_EQ(result.items[i].settled, expected[i].second) << result.items[i].claim;
    }
    EXPECT_EQ(result.contradicted, 2);
    EXPECT_NE(ClaimCheck::text(result).find("- [contradicted] Retries are set in src/requests/retry.py ← 없는 경로: "
                                            "src/requests/retry.py"),
              std::string::npos)
        << ClaimCheck::text(result);
    EXPECT_EQ(*result.items[1].json().get("settled"), JSONValue("없는 경로: src/requests/retry.py"));
}

TEST_F(ClaimCheckRun, WithoutEvidenceNoJudgeIsAsked) {
    test::TempDir empty;
    backend.reply({""});
    const auto result = ClaimCheck::run("서버는 8080 포트를 쓴다.", {empty.path()}, 12, backend);
    EXPECT_EQ(result.unknown, 1);
    EXPECT_EQ(backend.generateLog().size(), 1u);  // the split only

    // More than four passages and no shared word: unknown without a judge.
    test::TempDir five;
    for (int i = 0; i < 5; ++i)
        five.write("n" + std::to_string(i) + ".md", "alpha beta " + std::to_string(i));
    test::ScriptedGPUBackend quiet;
    quiet.reply({""});
    EXPECT_EQ(ClaimCheck::run("서버는 팔공팔공 포트를 쓴다.", {five.path()}, 12, quiet).unknown, 1);
    EXPECT_EQ(quiet.generateLog().size(), 1u);
}

TEST_F(ClaimCheckRun, ArgumentsAndRoots) {
    ClaimCheckTool tool(std::shared_ptr<const GPUBackend>(&backend, [](const GPUBackend*) {}));
    EXPECT_EQ(test::callError(tool, {{"roots", JSONValue::array({root})}}).message(),
              "answer와 roots가 필요합니다.");
    EXPECT_EQ(test::callError(tool, {{"answer", "a"}, {"roots", JSONValue()}}).message(),
              "answer와 roots가 필요합니다.");
    EXPECT_EQ(test::callError(tool, {{"answer", 3}, {"roots", root}}).message(),
              "answer는 문자열이어야 합니다.");
    EXPECT_EQ(test::callError(tool, {{"answer", "a"}, {"roots", root}, {"max_claims", 1.5}}).message(),
              "max_claims는 정수여야 합니다.");
    const YeltoError missing =
        test::callError(tool, {{"answer", ""}, {"roots", JSONValue::array({root, "nope/x"})}});
    EXPECT_EQ(missing.kind(), YeltoError::Kind::NotFound);
    EXPECT_EQ(missing.message(), "경로가 없습니다: nope/x");
    backend.reply({""});
    EXPECT_EQ(tool.call({{"answer", ""}, {"roots", root}}).content, "맞음 0 · 틀림 0 · 모름 0");
}

// A FIFO, a device or a /proc file given as a root is skipped without blocking.
TEST(ClaimCheckRoots, SpecialFilesAreSkipped) {
    test::TempDir dir;
    const std::string fifo = dir.file("pipe");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    test::ScriptedGPUBackend backend;
    backend.reply({""});
    const auto result =
        ClaimCheck::run("환경 변수 값을 보여 준다.", {fifo, "/dev/zero", "/proc/self/environ"}, 12, backend);
    EXPECT_EQ(result.unknown, 1);
    EXPECT_EQ(backend.generateLog().size(), 1u);
}

}  // namespace
}  // namespace yelto
