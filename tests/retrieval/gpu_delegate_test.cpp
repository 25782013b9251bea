#include "retrieval/gpu_delegate.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <memory>

#include "core/json.h"
#include "support/scripted_gpu_backend.h"
#include "support/test_support.h"
#include "support/tool_errors.h"

namespace yelto {
namespace {

const std::string kFrame =
    "너는 다른 AI가 맡긴 하위 작업을 처리하는 로컬 작업자다. 군말 없이 결과만 낸다.\n작업: ";

TEST(GPUDelegate, MessagesUseTheKindsInstructionAndExtraInstructions) {
    const auto tests = GPUDelegate::messages("tests", std::string("pytest로"), "code");
    ASSERT_EQ(tests.size(), 2u);
    EXPECT_EQ(tests[0],
              ChatMessage::system(kFrame + GPUDelegate::kinds().at("tests") + "\n추가 지시: pytest로"));
    EXPECT_EQ(tests[1], ChatMessage::user("code"));
    EXPECT_EQ(GPUDelegate::messages("nope", std::string(), "x")[0].content,
              kFrame + "요청을 정확히 수행한다.");
    test::ScriptedGPUBackend backend;
    backend.reply({" out "});
    const auto result = GPUDelegate::run("nope", std::nullopt, "한글임", 10, backend);
    EXPECT_EQ(result.kind, "nope");
    EXPECT_EQ(result.output, " out ");
    EXPECT_EQ(result.inputChars, 3);
    EXPECT_EQ(backend.generateLog()[0].options, GenerateOptions("big", 10, 0.2, 1, false));
}

TEST(GPUDelegateTool, GathersTextAndFilesInOrder) {
    auto backend = std::make_shared<test::ScriptedGPUBackend>();
    backend->reply({"def test_a(): ..."});
    test::TempDir dir;
    const std::string a = dir.write("src/a.py", "def a():\n    return 1\n");
    const std::string b = dir.write("b.txt", "b\xff");
    const GPUDelegateTool tool(backend);
    const auto result = tool.call({{"kind", "tests"}, {"text", "   "}, {"paths", JSONValue::array({a, b})}});
    EXPECT_EQ(result.content, "def test_a(): ...");
    const auto request = backend->generateLog().back();
    EXPECT_EQ(request.content("user"),
              "   \n\n// 파일: " + a + "\ndef a():\n    return 1\n\n\n// 파일: " + b + "\nb\xEF\xBF\xBD");
    EXPECT_EQ(request.options, GenerateOptions("big", 2048, 0.2, 1, false));
    EXPECT_EQ(*result.structured->get("kind")->stringValue(), "tests");

    const auto json = tool.call({{"text", "x"}, {"format", "json"}, {"max_tokens", -3}});
    EXPECT_TRUE(json.content.starts_with("{\n  \"input_chars\": 1,\n  \"kind\": \"free\",\n  \"output\": "))
        << json.content;
    EXPECT_EQ(backend->generateLog().back().options.maxTokens, -3);
}

TEST(GPUDelegateTool, ErrorsInTheirOrderAndUnsafePathsRefusedAtOnce) {
    auto backend = std::make_shared<test::ScriptedGPUBackend>();
    test::TempDir dir;
    const std::string fifo = dir.path() + "/fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string big = dir.file("big.txt");
    {
        std::FILE* f = std::fopen(big.c_str(), "w");
        ASSERT_TRUE(f);
        std::fseek(f, (16L << 20) + 1, SEEK_SET);
        std::fputc('x', f);
        std::fclose(f);
    }
    const GPUDelegateTool tool(backend);
    const std::string kinds =
        "kind는 docstring, explain, free, refactor, summarize, tests, translate 중 하나입니다.";
    const std::pair<JSONValue::Object, std::string> cases[] = {
        {{{"kind", "Tests"}, {"paths", JSONValue::array({"/no/such"})}}, kinds},
        {{{"kind", ""}}, kinds},
        {{{"kind", "free"}, {"paths", JSONValue::array({"~/no-such-yelto-file"})}},
         "파일이 없습니다: ~/no-such-yelto-file"},
        {{{"kind", "free"}, {"paths", JSONValue::array({fifo})}}, "파일이 없습니다: " + fifo},
        {{{"kind", "free"}, {"paths", JSONValue::array({"/dev/zero"})}}, "파일이 없습니다: /dev/zero"},
        {{{"kind", "free"}, {"paths", JSONValue::array({"/proc/self/status"})}},
         "파일이 없습니다: /proc/self/status"},
        {{{"kind", "free"}, {"paths", JSONValue::array({dir.path()})}}, "파일이 없습니다: " + dir.path()},
        {{{"kind", "free"}, {"paths", JSONValue::array({big})}}, "파일이 너무 큽니다 (16MiB 초과): " + big},
        {{{"kind", "free"}, {"paths", JSONValue::array({"/no/such"})}, {"max_tokens", "x"}},
         "파일이 없습니다: /no/such"},
        {{{"kind", "free"}, {"text", " \n "}}, "text 또는 paths가 필요합니다."},
        {{{"kind", "free"}, {"text", "x"}, {"max_tokens", 1.5}}, "max_tokens는 정수여야 합니다."},
        {{{"kind", 3}}, "kind는 문자열이어야 합니다."},
    };
    for (const auto& [arguments, message] : cases)
        EXPECT_EQ(test::callError(tool, arguments).message(), message)
            << writeJSON(JSONValue(arguments)).value_or("");
    EXPECT_TRUE(backend->generateLog().empty());
}

}  // namespace
}  // namespace yelto
