#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "core/json.h"
#include "support/stand_in_model_server.h"
#include "support/test_support.h"

namespace yelto {
namespace {

using namespace std::chrono_literals;

struct Session {
    test::ChildProcess mcp;
    int id = 0;

    explicit Session(std::map<std::string, std::string> env)
        : mcp({test::yeltoBinary(), "mcp", "--no-warmup"}, env) {}

    JSONValue send(const std::string& method, JSONValue params) {
        const JSONValue request = JSONValue::object(
            {{"jsonrpc", "2.0"}, {"id", ++id}, {"method", method}, {"params", std::move(params)}});
        mcp.write(*writeJSON(request) + "\n");
        const auto line = mcp.readLine(120s);
        EXPECT_TRUE(line) << mcp.errors();
        auto reply = parseJSON(line.value_or(""));
        return reply ? *reply : JSONValue();
    }
    std::string call(const std::string& tool, JSONValue arguments) {
        const JSONValue reply =
            send("tools/call", JSONValue::object({{"name", tool}, {"arguments", std::move(arguments)}}));
        const JSONValue* content = reply.get("result") ? reply.get("result")->get("content") : nullptr;
        return content && content->arrayValue() ? *content->arrayValue()->at(0).get("text")->stringValue()
                                                : "";
    }
    bool lists(const std::string& tool) {
        const JSONValue reply = send("tools/list", JSONValue::object());
        const JSONValue* tools = reply.get("result") ? reply.get("result")->get("tools") : nullptr;
        if (!tools || !tools->arrayValue()) return false;
        for (const JSONValue& t : *tools->arrayValue())
            if (*t.get("name")->stringValue() == tool) return true;
        return false;
    }
    void end() {
        mcp.closeInput();
        EXPECT_EQ(mcp.waitForExit(30s), 0);
    }
};

const char* kSuite =
    R"({"name":"demo","cases":[{"id":"a","prompt":"환불?","must_include":["환불"],"rubric":["세 문장 이내로"]}]})";

JSONValue demo(const std::string& output) {
    return JSONValue::object(
        {{"suite_json", *parseJSON(kSuite)}, {"outputs_json", JSONValue::object({{"a", output}})}});
}

// A new user's first calls: a baseline saved, compared, and ignored once broken.
TEST(EvalMCPProcess, BaselinesSavedComparedAndIgnoredWhenBroken) {
    const test::TempDir data;
    Session s({{"YELTO_DATA_DIR", data.path()}, {"YELTO_GPU", "0"}});
    EXPECT_FALSE(s.lists("prompt_evolve"));
    JSONValue first = demo("환불은 7일 안에 됩니다.");
    first["save_baseline"] = true;
    EXPECT_EQ(s.call("eval_score", first), "demo: 평균 1.00, 통과 1/1 (심판 rules+keywords)");
    EXPECT_TRUE(std::filesystem::exists(data.file("judge/demo.json")));
    const JSONValue worse = demo("모릅니다. 다른 곳에 물어보세요. 정말 모릅니다. 죄송합니다.");
    EXPECT_EQ(s.call("eval_score", worse),
              "demo: 평균 0.00, 통과 0/1 (심판 rules+keywords)\n회귀: a\n"
              "✗ a 0.00: 포함(환불); 기준(세 문장 이내로 → 문장 4개 / 최대 3개)");
    data.write("judge/demo.json", "[]");
    EXPECT_EQ(s.call("eval_score", worse).find("회귀"), std::string::npos);
    s.end();
}

TEST(EvalMCPProcess, GPUOnModeJudgesAndTunesOnTheModel) {
    test::StandInModelServer model;
    model.whenUserSays("[채점 기준]", "통과\n기준을 지켰다.");
    const test::TempDir data;
    Session s({{"YELTO_DATA_DIR", data.path()}, {"YELTO_GPU", "1"}, {"YELTO_GPU_URL", model.url()}});
    EXPECT_TRUE(s.lists("prompt_evolve"));
    EXPECT_EQ(s.call("eval_score", demo("환불은 7일 안에 됩니다.")),
              "demo: 평균 1.00, 통과 1/1 (심판 local-on-device)");
    JSONValue arguments = JSONValue::object(
        {{"prompt", "Please be brief. Please be brief."}, {"suite_json", *parseJSON(kSuite)}});
    const std::string tuned = s.call("prompt_evolve", arguments);
    EXPECT_TRUE(tuned.starts_with("원본: 점수 1.00, 9토큰\n최선: ")) << tuned;
    EXPECT_NE(tuned.find("--- 최선 지시문 ---\nbe brief."), std::string::npos) << tuned;
    EXPECT_EQ(s.call("prompt_evolve", JSONValue::object()), "prompt가 필요합니다.");
    s.end();
}

}  // namespace
}  // namespace yelto
