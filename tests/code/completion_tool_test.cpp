#include "code/completion_tool.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <memory>

#include "core/files.h"
#include "core/scoped_env.h"
#include "model/on_device_model.h"
#include "support/golden_calls.h"
#include "support/scripted_gpu_backend.h"
#include "support/stand_in_model_server.h"
#include "support/test_support.h"

namespace yelto {
namespace {

using test::StandInHTTPServer;
using test::StandInReply;
using test::StandInRequest;

// An OpenAI-dialect completion server that answers by what the prompt holds.
StandInReply completionReply(const StandInRequest& request) {
    const JSONValue body = request.json();
    const JSONValue* prompt = body.get("prompt");
    const std::string text = prompt && prompt->stringValue() ? *prompt->stringValue() : "";
    if (text.find("FAIL") != std::string::npos) return StandInReply::raw(500, "model not loaded");
    std::string answer = "return a + b\n\nprint(add(1, 2))";
    if (text.find("EMPTY") != std::string::npos) answer = "";
    return StandInReply::json(
        JSONValue::object({{"choices", JSONValue::array({JSONValue::object({{"text", answer}})})}}));
}

class CodeCompleteToolTest : public ::testing::Test {
protected:
    StandInHTTPServer server{completionReply};
    test::TempDir dir;
    std::shared_ptr<const CompletionBackend> chain =
        std::make_shared<FallbackBackend>(std::vector<std::shared_ptr<const CompletionBackend>>{
            std::make_shared<HTTPCompletionBackend>(HTTPCompletionBackend::Kind::openai, server.url(), "m"),
            std::make_shared<LocalFIMBackend>(std::make_shared<LocalServerModel>(
                std::make_shared<test::ScriptedGPUBackend>(), dir.path(), Environment{}))});
    CodeCompleteTool tool{chain};

    JSONValue lastBody() const { return server.requests().back().json(); }
};

TEST_F(CodeCompleteToolTest, GoldenCalls) {
    test::GoldenCalls::run(test::goldenCallsFile("code", "completion_calls"),
                           {std::make_shared<CodeCompleteTool>(chain)});
}

TEST_F(CodeCompleteToolTest, TokenLimitAndStopStrings) {
    const struct {
        JSONValue::Object arguments;
        double maxTokens;
        const char* stop;
    } cases[] = {
        {{{"prefix", "x"}}, 128, "\n\n\n"},
        {{{"prefix", "x"}, {"max_tokens", 0}}, 1, "\n\n\n"},
        {{{"prefix", "x"}, {"max_tokens", -7}}, 1, "\n\n\n"},
        {{{"prefix", "x"}, {"max_tokens", 5000}}, 1024, "\n\n\n"},
        {{{"prefix", "x"}, {"mode", "line"}}, 128, "\n"},
        {{{"prefix", "x"}, {"mode", "LINE"}}, 128, "\n\n\n"},
    };
    for (const auto& c : cases) {
        tool.call(c.arguments);
        const JSONValue body = lastBody();
        EXPECT_EQ(*body.get("max_tokens"), JSONValue(c.maxTokens));
        EXPECT_EQ(*body.get("stop"), JSONValue::array({c.stop}));
    }
}

TEST_F(CodeCompleteToolTest, RelatedFilesAreReadSafelyAndSkippedSilently) {
    const std::filesystem::path helper = std::filesystem::path(dir.path()) / "helper.py";
    std::ofstream(helper) << "def compute_total(rows):\n    return sum(rows)\n";
    const std::filesystem::path large = std::filesystem::path(dir.path()) / "large.py";
    std::ofstream(large) << "def compute_total(x):\n" << std::string(400'000, '#');
    const std::filesystem::path fifo = std::filesystem::path(dir.path()) / "pipe.py";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);

    const JSONValue::Object arguments = {
        {"prefix", "total = compute_total"},
        {"path", "main.py"},
        {"related",
         JSONValue::array({fifo.string(), (std::filesystem::path(dir.path()) / "missing.py").string(),
                           large.string(), helper.string(), dir.path()})}};
    tool.call(arguments);
    const std::string sent = *lastBody().get("prompt")->stringValue();
    EXPECT_EQ(sent, "# " + helper.string() +
                        "\n# def compute_total(rows):\n#     return sum(rows)\n# \n# main.py\n" +
                        "total = compute_total");
}

TEST_F(CodeCompleteToolTest, RelatedPathWithTildeIsReadFromHome) {
    test::ScopedEnv env;
    env.set("HOME", dir.path());
    std::ofstream(std::filesystem::path(dir.path()) / "lib.py") << "def shared_name():\n    pass\n";
    tool.call({{"prefix", "shared_name"}, {"path", "m.py"}, {"related", JSONValue::array({"~/lib.py"})}});
    EXPECT_TRUE(lastBody().get("prompt")->stringValue()->starts_with("# ~/lib.py\n# def shared_name():"));
}

}  // namespace
}  // namespace yelto
