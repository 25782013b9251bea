#include "readers/doc_extract.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <limits>
#include <memory>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "core/error.h"
#include "support/scripted_gpu_backend.h"

namespace yelto {
namespace {

JSONValue parse(std::string_view text) {
    auto v = parseJSON(text);
    EXPECT_TRUE(v) << text;
    return v.value_or(JSONValue());
}

TEST(DocExtractTemplate, Shapes) {
    struct Case {
        const char* schema;
        const char* expected;
    } cases[] = {
        {R"({"type":"object","properties":{"a":{"type":"string","description":"d"},"b":{"type":"integer"},"c":{"type":"boolean"},"e":{"type":"x"}}})",
         R"({"a":"d","b":0,"c":false,"e":null})"},
        {R"({"type":"array"})", "[null]"},
        {R"({"type":"array","items":{"type":"number"}})", "[0]"},
        {R"({"type":"object","properties":[1]})", "{}"},
        {R"({"type":3})", "null"},
        {R"("object")", "null"},
        {R"({"type":"string","description":5})", R"("")"},
    };
    for (const auto& c : cases) EXPECT_EQ(DocExtract::templateValue(parse(c.schema)), parse(c.expected)) << c.schema;
    EXPECT_EQ(DocExtract::templateValue(DocExtract::invoiceSchema()),
              parse(R"({"date":"YYYY-MM-DD","doc_type":"","issuer":"","items":[{"amount":0,"name":"","qty":0,"unit_price":0}],"receiver":"","total":0})"));
}

TEST(DocExtractUnwrap, Cases) {
    const char* invoice = nullptr;
    struct Case {
        const char* value;
        const char* schema;  // null: the invoice schema
        const char* expected;
    } cases[] = {
        {R"({"type":"object","properties":{"total":5,"x":1}})", invoice, R"({"total":5,"x":1})"},
        {R"({"properties":{"zzz":1}})", invoice, R"({"properties":{"zzz":1}})"},
        {R"({"properties":{"a":1}})", R"({"type":"object","properties":{"properties":{"type":"object"},"a":{"type":"number"}}})",
         R"({"properties":{"a":1}})"},
        {R"({"items":{"items":[{"qty":1}]}})", invoice, R"({"items":[{"qty":1}]})"},
        {R"({"items":{"name":"x"}})", invoice, R"({"items":{"name":"x"}})"},
        {R"([{"properties":{"a":1}}])", R"({"type":"array","items":{"type":"object","properties":{"a":{}}}})", R"([{"a":1}])"},
        {R"(7)", invoice, "7"},
        {R"({"a":1})", R"({"properties":{}})", R"({"a":1})"},
    };
    for (const auto& c : cases) {
        const JSONValue schema = c.schema ? parse(c.schema) : DocExtract::invoiceSchema();
        EXPECT_EQ(DocExtract::unwrap(parse(c.value), schema), parse(c.expected)) << c.value;
    }
}

TEST(DocExtractCheck, Amounts) {
    struct Case {
        const char* value;
        std::vector<std::string> expected;
    } cases[] = {
        {"[1]", {"JSON 객체가 아님"}},
        {R"({"items":[{"qty":2,"unit_price":150,"amount":305}],"total":330})",
         {"항목 1: 수량×단가(300)와 금액(305)이 다름", "항목 합 305가 합계 330과 맞지 않음(부가세 10% 포함 336)"}},
        {R"({"items":[{"qty":2,"unit_price":150,"amount":300.5}]})", {}},
        {R"({"items":[{"amount":100}],"total":100})", {}},
        {R"({"items":[{"amount":100}],"total":110})", {}},
        {R"({"items":[{"amount":100}],"total":101})", {}},
        {R"({"items":[{"amount":100}],"total":109})", {}},
        {R"({"items":[{"amount":100}],"total":105})", {"항목 합 100이 합계 105와 맞지 않음(부가세 10% 포함 110)"}},
        {R"({"total":105})", {}},
        {R"({"items":[{"amount":100},{"amount":"5"}],"total":7})", {}},
        {R"({"items":[3,{"amount":100}],"total":7})", {}},
        {R"({"items":[{"qty":2,"amount":60},{"amount":40}],"total":100})", {}},
        {R"({"items":[{"amount":10}],"total":-5})", {"항목 합 10이 합계 -5와 맞지 않음(부가세 10% 포함 11)"}},
        {R"({"items":[{"amount":0.5}],"total":9})", {"항목 합 0.5가 합계 9와 맞지 않음(부가세 10% 포함 1)"}},
    };
    for (const auto& c : cases) EXPECT_EQ(DocExtract::check(parse(c.value)), c.expected) << c.value;
}

TEST(DocExtractFmt, Numbers) {
    struct Case {
        double value;
        const char* text;
    } cases[] = {{0, "0"}, {-0.0, "0"}, {300, "300"}, {-3, "-3"}, {12.5, "12.5"}, {0.25, "0.25"}, {0.1 + 0.2, "0.30000000000000004"},
                 {1e15, "1000000000000000"}, {1e20, "100000000000000000000"}, {-9223372036854775808.0, "-9223372036854775808"},
                 {9007199254740993.0, "9007199254740992"}};
    for (const auto& c : cases) EXPECT_EQ(DocExtract::fmt(c.value), c.text) << c.value;
    EXPECT_FALSE(DocExtract::fmt(std::numeric_limits<double>::infinity()).empty());
    EXPECT_FALSE(DocExtract::fmt(std::numeric_limits<double>::quiet_NaN()).empty());
}

TEST(DocExtractPrompt, PiecesAndCut) {
    const auto m = DocExtract::prompt(DocExtract::invoiceSchema(), "", false, std::nullopt);
    ASSERT_EQ(m.size(), 2u);
    EXPECT_EQ(m[0].role, "system");
    EXPECT_EQ(m[0].content, "너는 문서에서 구조화된 값을 정확히 옮기는 추출기다. 원문에 없는 값을 지어내지 않는다.");
    EXPECT_EQ(m[1].content.rfind("아래 문서를 읽고 아래 견본과 같은 키의 JSON에 값을 채운다(견본의 값은 자리표시). 숫자는 쉼표·통화 "
                                 "기호 없이 숫자로, 날짜는 YYYY-MM-DD로 쓴다. 없는 값은 null. JSON 하나만 출력한다.\n견본:\n{\n  \"date\": \"YYYY-MM-DD\",",
                                 0),
              0u);
    EXPECT_EQ(m[1].content.find("문서 글"), std::string::npos);
    EXPECT_EQ(m[1].content.substr(m[1].content.size() - 12), "\"total\": 0\n}");

    // 12,000 user-visible characters: decomposed syllables count once each.
    std::string text;
    for (int i = 0; i < 12001; ++i) text += "\xE1\x84\x80\xE1\x85\xA1";  // 가 as two jamo
    const auto cut = DocExtract::prompt(JSONValue::object({{"type", "number"}}), text, true, std::string("F"));
    const std::string& u = cut[1].content;
    EXPECT_EQ(u, "그림의 문서를 읽고 아래 견본과 같은 키의 JSON에 값을 채운다(견본의 값은 자리표시). 숫자는 쉼표·통화 기호 없이 숫자로, "
                 "날짜는 YYYY-MM-DD로 쓴다. 없는 값은 null. JSON 하나만 출력한다.\n견본:\n0\n\n문서 글(OCR, 줄 순서가 틀릴 수 있음):\n" +
                     text.substr(0, 12000 * 6) + "\n\n앞선 답의 문제: F\n다시 확인해 고친 JSON만 출력한다.");
}

const char* kGood = R"({"doc_type":"거래명세서","total":330,"items":[{"name":"볼펜","qty":2,"unit_price":150,"amount":300}]})";
const char* kBad = R"(답: ```json
{"doc_type":"거래명세서","total":330,"items":[{"name":"볼펜","qty":2,"unit_price":150,"amount":305}]}
```)";

TEST(DocExtractExtract, RetryMatrix) {
    const std::string kChecks = "항목 1: 수량×단가(300)와 금액(305)이 다름; 항목 합 305가 합계 330과 맞지 않음(부가세 10% 포함 336)";
    const JSONValue other = parse(R"({"type":"object","properties":{"total":{"type":"number"},"items":{"type":"array"}}})");
    struct Case {
        const char* name;
        std::vector<std::string> replies;
        bool invoice;
        std::size_t calls;
        bool retried;
        bool hasData;
        std::size_t checks;
        bool error;
        std::string secondFeedback;
    } cases[] = {
        {"good", {kGood}, true, 1, false, true, 0, false, ""},
        {"unreadable then good", {"no json", kGood}, true, 2, true, true, 0, false, "JSON 형식이 아님"},
        {"unreadable twice", {"no", "still no"}, true, 2, true, false, 0, true, "JSON 형식이 아님"},
        {"bad then unreadable", {kBad, "no"}, true, 2, true, true, 2, true, kChecks},
        {"bad then good", {kBad, kGood}, true, 2, true, true, 0, false, kChecks},
        {"bad twice", {kBad, kBad}, true, 2, true, true, 2, false, kChecks},
        {"other schema, bad", {kBad}, false, 1, false, true, 2, false, ""},
        {"other schema, unreadable then bad", {"x", kBad}, false, 2, true, true, 2, false, "JSON 형식이 아님"},
        {"array answer", {"[1,2]", kGood}, true, 2, true, true, 0, false, "JSON 객체가 아님"},
    };
    for (const auto& c : cases) {
        test::ScriptedGPUBackend backend;
        auto replies = std::make_shared<std::vector<std::string>>(c.replies);
        auto next = std::make_shared<std::atomic<std::size_t>>(0);
        backend.onGenerate([replies, next](const test::GenerateRequest&) -> std::optional<std::vector<std::string>> {
            return std::vector<std::string>{(*replies)[std::min(next->fetch_add(1), replies->size() - 1)]};
        });
        const JSONValue schema = c.invoice ? parse(R"({"properties":{"doc_type":{"type":"string"},"issuer":{"type":"string"},"receiver":{"type":"string"},"date":{"type":"string","description":"YYYY-MM-DD"},"total":{"type":"number","description":"부가세 포함 최종 합계"},"items":{"type":"array","items":{"type":"object","properties":{"name":{"type":"string"},"qty":{"type":"number"},"unit_price":{"type":"number"},"amount":{"type":"number"}}}}},"type":"object"})")
                                           : other;
        const auto r = DocExtract::extract({"p", std::nullopt, "글"}, schema, backend);
        const auto log = backend.generateLog();
        ASSERT_EQ(log.size(), c.calls) << c.name;
        EXPECT_EQ(r.retried, c.retried) << c.name;
        EXPECT_EQ(r.data.has_value(), c.hasData) << c.name;
        EXPECT_EQ(r.checks.size(), c.checks) << c.name;
        EXPECT_EQ(r.error.has_value(), c.error) << c.name;
        if (c.error) {
            EXPECT_EQ(*r.error, "JSON을 읽지 못함");
        }
        EXPECT_EQ(r.source, "p");
        for (const auto& request : log) {
            EXPECT_EQ(request.options, GenerateOptions("big", 2048, 0, 1, false)) << c.name;
            EXPECT_EQ(request.messages.size(), 2u);
        }
        if (c.calls == 2) {
            EXPECT_NE(log[1].content("user").find("\n\n앞선 답의 문제: " + c.secondFeedback + "\n다시 확인해 고친 JSON만 출력한다."),
                      std::string::npos)
                << c.name;
        }
    }
}

TEST(DocExtractExtract, FirstAnswerKeptWhenSecondUnreadable) {
    test::ScriptedGPUBackend backend;
    auto next = std::make_shared<std::atomic<int>>(0);
    backend.onGenerate([next](const test::GenerateRequest&) -> std::optional<std::vector<std::string>> {
        return std::vector<std::string>{next->fetch_add(1) == 0 ? kBad : "???"};
    });
    const auto r = DocExtract::extract({"p", std::nullopt, ""}, DocExtract::invoiceSchema(), backend);
    ASSERT_TRUE(r.data);
    EXPECT_EQ(*r.data->get("items")->arrayValue()->at(0).get("amount"), JSONValue(305));
}

TEST(DocExtractExtract, ImagePageAsksTheVisionModel) {
    test::ScriptedGPUBackend backend;
    backend.replyToSee(kGood);
    const auto r = DocExtract::extract({"p", std::string("/tmp/page.png"), "OCR 글"}, DocExtract::invoiceSchema(), backend);
    EXPECT_TRUE(r.checks.empty());
    EXPECT_TRUE(backend.generateLog().empty());
    const auto log = backend.seeLog();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].images, std::vector<std::filesystem::path>{"/tmp/page.png"});
    EXPECT_EQ(log[0].maxTokens, 2048);
    const auto messages = DocExtract::prompt(DocExtract::invoiceSchema(), "OCR 글", true, std::nullopt);
    EXPECT_EQ(log[0].prompt, messages[0].content + "\n\n" + messages[1].content);
    EXPECT_NE(log[0].prompt.find("그림의 문서를 읽고"), std::string::npos);
    EXPECT_NE(log[0].prompt.find("문서 글(OCR, 줄 순서가 틀릴 수 있음):\nOCR 글"), std::string::npos);
}

// Pages finish in reverse order; results still come in page order, within the bound.
TEST(DocExtractRun, OrderAndBound) {
    for (std::int64_t parallel : {0, 1, 10, -3}) {
        test::ScriptedGPUBackend backend;
        backend.onGenerate([](const test::GenerateRequest& r) -> std::optional<std::vector<std::string>> {
            const std::string user = r.content("user");
            const auto at = user.find("PAGE");
            const int n = user[at + 4] - '0';
            std::this_thread::sleep_for(std::chrono::milliseconds(5 * (6 - n)));
            return std::vector<std::string>{R"({"total":)" + std::to_string(n) + "}"};
        });
        std::vector<DocExtract::Page> pages;
        for (int i = 0; i < 6; ++i) pages.push_back({"s" + std::to_string(i), std::nullopt, "PAGE" + std::to_string(i)});
        const auto results = DocExtract::run(pages, DocExtract::invoiceSchema(), parallel, backend);
        ASSERT_EQ(results.size(), 6u);
        for (int i = 0; i < 6; ++i) {
            EXPECT_EQ(results[i].source, "s" + std::to_string(i));
            EXPECT_EQ(*results[i].data->get("total"), JSONValue(i));
        }
        EXPECT_LE(backend.maxConcurrentGenerates(), static_cast<std::size_t>(std::max<std::int64_t>(1, parallel)));
        if (parallel == 10) {
            EXPECT_GE(backend.maxConcurrentGenerates(), 2u);
        }
    }
    test::ScriptedGPUBackend idle;
    EXPECT_TRUE(DocExtract::run({}, DocExtract::invoiceSchema(), 4, idle).empty());
    EXPECT_TRUE(idle.generateLog().empty());
}

TEST(DocExtractRun, FirstFailureEndsTheRun) {
    test::ScriptedGPUBackend backend;
    backend.failWhenUserSays("PAGE2", YeltoError::failed("서버 없음"));
    backend.reply({"{}"});
    std::vector<DocExtract::Page> pages;
    for (int i = 0; i < 5; ++i) pages.push_back({"s", std::nullopt, "PAGE" + std::to_string(i)});
    try {
        DocExtract::run(pages, DocExtract::invoiceSchema(), 1, backend);
        FAIL();
    } catch (const YeltoError& e) {
        EXPECT_STREQ(e.what(), "서버 없음");
    }
    EXPECT_EQ(backend.generateLog().size(), 3u);
}

TEST(DocExtractCSV, Cells) {
    DocExtract::PageResult empty{"문서1", std::nullopt, {}, false, std::nullopt};
    DocExtract::PageResult noItems{"a,b", parse(R"({"items":[],"total":3,"doc_type":"say \"hi\"","issuer":true,"receiver":null})"), {}, false, std::nullopt};
    DocExtract::PageResult three{"s", parse(R"j({"date":"\r","total":{"x":1},"items":[{"name":"n\nm","qty":2.5},5,{"amount":-3,"name":"=SUM(A1)"}]})j"), {}, false,
                                 std::nullopt};
    EXPECT_EQ(DocExtract::csv({}), "source,doc_type,issuer,receiver,date,total,item,qty,unit_price,amount");
    EXPECT_EQ(DocExtract::csv({empty, noItems, three}),
              "source,doc_type,issuer,receiver,date,total,item,qty,unit_price,amount\n"
              "문서1,,,,,,,,,\n"
              "\"a,b\",\"say \"\"hi\"\"\",true,,,3,,,,\n"
              "s,,,,\r,\"{\n  \"\"x\"\": 1\n}\",\"n\nm\",2.5,,\n"
              "s,,,,\r,\"{\n  \"\"x\"\": 1\n}\",,,,\n"
              "s,,,,\r,\"{\n  \"\"x\"\": 1\n}\",=SUM(A1),,,-3");
}

TEST(DocExtractPageResult, JSONRoundTrip) {
    DocExtract::PageResult r{"문서1", parse(R"({"a":1})"), {"c"}, true, std::string("JSON을 읽지 못함")};
    EXPECT_EQ(r.json(), parse(R"({"checks":["c"],"data":{"a":1},"error":"JSON을 읽지 못함","retried":true,"source":"문서1"})"));
    EXPECT_EQ(DocExtract::PageResult::fromJSON(r.json()), r);
    EXPECT_FALSE(DocExtract::PageResult::fromJSON(parse(R"({"source":"s","checks":[]})")));
    EXPECT_EQ((DocExtract::PageResult{"s", std::nullopt, {}, false, std::nullopt}).json(), parse(R"({"checks":[],"retried":false,"source":"s"})"));
}

}  // namespace
}  // namespace yelto
