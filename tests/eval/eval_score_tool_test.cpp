#include "eval/eval_score_tool.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <memory>
#include <string>

#include "core/json.h"
#include "support/chosen_embedder.h"
#include "support/test_support.h"
#include "support/tool_errors.h"

namespace yelto {
namespace {

const char* kSuite =
    R"({"name":"demo","cases":[{"id":"a","prompt":"환불?","must_include":["환불"],"rubric":["세 문장 이내로"]}]})";

struct Fixture {
    test::TempDir data;
    EvalScoreTool tool{std::make_shared<test::ChosenEmbedder>("fixed"), std::make_shared<KeywordJudge>(),
                       data.path()};

    MCPToolResult call(JSONValue::Object arguments) const { return tool.call(arguments); }
};

JSONValue::Object demo(std::string output) {
    return {{"suite_json", *parseJSON(kSuite)},
            {"outputs_json", JSONValue::object({{"a", std::move(output)}})}};
}

TEST(EvalScoreTool, SavesComparesAndIgnoresABrokenBaseline) {
    const Fixture f;
    JSONValue::Object first = demo("환불은 7일 안에 됩니다.");
    first["save_baseline"] = true;
    EXPECT_EQ(f.call(first).content, "demo: 평균 1.00, 통과 1/1 (심판 rules+keywords)");
    ASSERT_TRUE(std::filesystem::exists(f.data.file("judge/demo.json")));
    struct stat info {};
    ASSERT_EQ(::stat(f.data.file("judge/demo.json").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    const JSONValue::Object worse = demo("모릅니다. 다른 곳에 물어보세요. 정말 모릅니다. 죄송합니다.");
    EXPECT_EQ(f.call(worse).content,
              "demo: 평균 0.00, 통과 0/1 (심판 rules+keywords)\n회귀: a\n"
              "✗ a 0.00: 포함(환불); 기준(세 문장 이내로 → 문장 4개 / 최대 3개)");
    JSONValue::Object noCompare = worse;
    noCompare["compare"] = false;
    EXPECT_EQ(f.call(noCompare).content.find("회귀"), std::string::npos);

    f.data.write("judge/demo.json", "{not json");
    EXPECT_EQ(f.call(worse).content.find("회귀"), std::string::npos);
}

TEST(EvalScoreTool, JSONAnswer) {
    const Fixture f;
    JSONValue::Object arguments = demo("환불");
    arguments["suite_json"]["name"] = "https://x/y";
    arguments["format"] = "json";
    const MCPToolResult result = f.call(arguments);
    ASSERT_FALSE(result.content.empty());
    EXPECT_EQ(result.content.find('\n'), std::string::npos);
    EXPECT_NE(result.content.find("https:\\/\\/x\\/y"), std::string::npos);
    EXPECT_EQ(result.structured, parseJSON(result.content));
    const JSONValue::Object& top = *result.structured->objectValue();
    std::string keys;
    for (const auto& member : top) keys += member.first + ",";
    EXPECT_EQ(keys, "cases,date,embedder,improvements,judge,mean,missing,passRate,regressions,suite,");
    EXPECT_TRUE(result.content.starts_with(
        "{\"cases\":[{\"checks\":[{\"detail\":\"환불\",\"hard\":false,\"name\":\"포함\""))
        << result.content;
    EXPECT_EQ(*top.at("embedder").stringValue(), "fixed");
}

TEST(EvalScoreTool, ReadsSuitesAndOutputs) {
    const Fixture f;
    const test::TempDir files;
    const std::string suitePath = files.write("suite.json", kSuite);
    const std::string outputsPath = files.write("outputs.json", R"({"a":"환불"})");
    // The inline value wins unless null.
    EXPECT_TRUE(f.call({{"suite", "/no/such"}, {"suite_json", *parseJSON(kSuite)}, {"outputs", outputsPath}})
                    .content.starts_with("demo: 평균 1.00"));
    EXPECT_TRUE(f.call({{"suite", suitePath}, {"suite_json", nullptr}, {"outputs", outputsPath}})
                    .content.starts_with("demo: 평균 1.00"));

    ::mkfifo(files.file("fifo").c_str(), 0600);
    struct Row {
        JSONValue::Object arguments;
        YeltoError::Kind kind;
        std::string message;
    };
    const std::vector<Row> rows = {
        {{}, YeltoError::Kind::Usage, "suite 또는 suite_json이 필요합니다."},
        {{{"suite", suitePath}}, YeltoError::Kind::Usage, "outputs 또는 outputs_json이 필요합니다."},
        {{{"suite", "/no/such.json"}}, YeltoError::Kind::NotFound, "파일이 없습니다: /no/such.json"},
        {{{"suite", files.file("fifo")}},
         YeltoError::Kind::NotFound,
         "파일이 없습니다: " + files.file("fifo")},
        {{{"suite", 3}}, YeltoError::Kind::Usage, "suite는 문자열이어야 합니다."},
        {{{"suite_json", "{\"name\":\"x\",\"cases\":[]}"}},
         YeltoError::Kind::Usage,
         "suite를 읽지 못했습니다: 객체가 아닙니다"},
        {{{"suite_json", *parseJSON(R"({"name":"x","cases":[{"id":"a"}]})")}},
         YeltoError::Kind::Usage,
         "suite를 읽지 못했습니다: cases[0].prompt: 값이 없습니다"},
        {{{"suite_json",
           *parseJSON(R"({"name":"x","cases":[{"id":"a","prompt":"p"},{"id":"a","prompt":"q"}]})")}},
         YeltoError::Kind::Usage,
         "suite를 읽지 못했습니다: 문항 id가 겹칩니다: a"},
        {{{"suite", suitePath}, {"outputs_json", JSONValue::object({{"a", 1}})}},
         YeltoError::Kind::Usage,
         "outputs를 읽지 못했습니다: a: 문자열이 필요합니다"},
        {{{"suite", suitePath}, {"outputs", outputsPath}, {"save_baseline", "yes"}},
         YeltoError::Kind::Usage,
         "save_baseline은 true/false여야 합니다."},
    };
    for (const Row& row : rows) {
        const YeltoError error = test::callError(f.tool, row.arguments);
        EXPECT_EQ(error.kind(), row.kind) << row.message;
        EXPECT_EQ(std::string(error.what()), row.message);
    }
    files.write("bad.json", "{\"name\":");
    EXPECT_TRUE(std::string(test::callError(f.tool, {{"suite", files.file("bad.json")}}).what())
                    .starts_with("suite를 읽지 못했습니다: "));
}

TEST(EvalScoreTool, AFailedSaveIsAnError) {
    const Fixture f;
    JSONValue::Object arguments = demo("환불");
    JSONValue suite = *parseJSON(kSuite);
    suite["name"] = std::string(300, 'n');
    arguments["suite_json"] = suite;
    arguments["save_baseline"] = true;
    const YeltoError error = test::callError(f.tool, arguments);
    EXPECT_EQ(error.kind(), YeltoError::Kind::Failed);
    EXPECT_NE(std::string(error.what()).find("파일을 쓸 수 없습니다"), std::string::npos) << error.what();
}

}  // namespace
}  // namespace yelto
