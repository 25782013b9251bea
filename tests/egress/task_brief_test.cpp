#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/output.h"
#include "egress/guard_kit.h"
#include "support/scripted_gpu_backend.h"
#include "support/test_support.h"
#include "support/tool_errors.h"
#include "text/unicode.h"

namespace yelto {
namespace {

struct Brief {
    test::TempDir dir;
    std::shared_ptr<test::ScriptedGPUBackend> backend = std::make_shared<test::ScriptedGPUBackend>();
    MCPToolResult call(JSONValue::Object arguments) const {
        arguments.emplace("project", dir.path());
        return GuardKit{backend, {}}.contextTools().at(1)->call(arguments);
    }
    void down() const { backend->failWhenUserSays("", YeltoError::failed("down")); }
};

std::string keyFile() {
    std::string text = "-----BEGIN RSA PRIVATE KEY-----\n";
    for (int i = 0; i < 40; ++i) text += "QUJDREVGR0hJSktMTU5PUFFSU1RVVldYWVo" + std::to_string(i) + "\n";
    text += "billing total parser here\n";
    text += "-----END RSA PRIVATE KEY-----\nfunc billing() { password = \"hunter22\" }\n";
    return text;
}

TEST(TaskBrief, KeyBlockBodyNeverShows) {
    Brief b;
    b.dir.write("src/billing.swift", keyFile());
    b.backend->reply({R"({"plan":"billing 고치기","files":[]})"});
    const std::string text = b.call({{"task", "billing total parser"}}).content;
    EXPECT_EQ(text.find("QUJDREVGR0hJSktMTU5PUFFSU1RVVldYWVo"), std::string::npos) << text;
    EXPECT_EQ(text.find("hunter22"), std::string::npos) << text;
    EXPECT_NE(text.find("[비밀]"), std::string::npos);
    EXPECT_TRUE(text.starts_with("계획 billing 고치기\n폴더 src 1\n")) << text;
}

TEST(TaskBrief, BudgetSixtyInBothForms) {
    Brief b;
    b.down();
    for (int i = 0; i < 5; ++i) b.dir.write("folder" + std::to_string(i) + "/a.txt", "alpha beta\n");
    const MCPToolResult plain = b.call({{"task", "alpha"}, {"budget", 60}});
    EXPECT_EQ(Unicode::graphemeCount(plain.content), 60u);
    EXPECT_NE(plain.content.find("폴더 folder0 1,\n"), std::string::npos) << plain.content;  // cut to 10 characters
    const MCPToolResult json = b.call({{"task", "alpha"}, {"budget", 60}, {"format", "json"}});
    EXPECT_LE(Unicode::graphemeCount(json.content), 60u);
    EXPECT_EQ(Output::json(*json.structured), json.content);
    EXPECT_TRUE(plain.content.starts_with(*json.structured->get("text")->stringValue()));
}

TEST(TaskBrief, ModelDownGivesTheTaskAsPlanAndSymbolsAsReasons) {
    Brief b;
    b.down();
    b.dir.write("a.py", "x = 1\ndef parse_total(): pass\n");
    const std::string text = b.call({{"task", "parse total"}}).content;
    EXPECT_TRUE(text.starts_with("계획 parse total\n폴더 . 1\na.py:2 def parse_total(): pass\na.py\nx = 1\ndef parse_total"))
        << text;
}

// The best line is the first to score highest; a definition keyword adds 2 only as a whole word,
// in ASCII lines and in lines with other scripts alike.
TEST(TaskBrief, BestLineAndDefinitionBonus) {
    struct Case {
        const char* file;
        const char* expected;
    };
    const Case cases[] = {
        {"undefined parse\nfunction parse() {}\n", "a.js:2 function parse() {}"},
        {"fn_parse here\nparse fn\n", "a.js:2 parse fn"},
        {"parse 설명\nstruct 파싱 parse\n", "a.js:2 struct 파싱 parse"},
        {"parse parse\nparse\nclassy parse\n", "a.js:1 parse parse"},
        {"FUNC Parse\n", "a.js:1 FUNC Parse"},
    };
    for (const Case& c : cases) {
        Brief b;
        b.down();
        b.dir.write("a.js", c.file);
        const std::string text = b.call({{"task", "parse"}}).content;
        EXPECT_NE(text.find(std::string("\n") + c.expected + "\n"), std::string::npos) << c.file << "\n" << text;
    }
}

// The function the task names leads the brief, as code_where puts it first, even where other
// files share more of the task's words.
TEST(TaskBrief, TheFunctionTheTaskNamesLeads) {
    Brief b;
    b.down();
    b.dir.write("requests/utils.py",
                "import io\n\n\ndef super_len(o):\n    total_length = None\n    return max(0, total_length)\n");
    std::string noisy;
    for (int i = 0; i < 20; ++i) noisy += "def body_length_of_stream_" + std::to_string(i) + "(body): return len(body) + super + len\n";
    for (int i = 0; i < 14; ++i) b.dir.write("requests/noise" + std::to_string(i) + ".py", noisy);
    const std::string text = b.call({{"task", "super_len returns the wrong length for a stream body"}}).content;
    EXPECT_NE(text.find("\nrequests/utils.py:4 def super_len(o):\n"), std::string::npos) << text;
    const std::size_t first = text.find("\nrequests/");
    EXPECT_EQ(text.substr(first, 22), "\nrequests/utils.py:4 d") << text;
}

// The brief masks with the one secret scanner: a comment about querystring data is no secret,
// a real key and a password are.
TEST(TaskBrief, QuerystringCommentsStayAndSecretsGo) {
    Brief b;
    b.down();
    b.dir.write("requests/models.py",
                "def prepare_url(self, url, params):\n"
                "    # Bypass the querystring data for a token=abc pair or secret: value like ?page_token=2\n"
                "    enc_params = self._encode_params(params)\n"
                "    api_key = \"sk-proj-Ab3dEf6hIj9lMn2pQr5tUv8xYz01\"\n"
                "    password = \"hunter2hunter2\"\n");
    const std::string text = b.call({{"task", "prepare_url querystring params"}}).content;
    EXPECT_NE(text.find("# Bypass the querystring data for a token=abc pair or secret: value like ?page_token=2"),
              std::string::npos)
        << text;
    EXPECT_EQ(text.find("sk-proj-Ab3dEf6hIj9lMn2pQr5tUv8xYz01"), std::string::npos) << text;
    EXPECT_EQ(text.find("hunter2hunter2"), std::string::npos) << text;
}

TEST(TaskBrief, Arguments) {
    Brief b;
    EXPECT_EQ(test::errorOf([&] { b.call({{"task", "t"}, {"budget", 0}}); }).message(), "budget 범위를 확인하세요.");
    EXPECT_EQ(test::errorOf([&] { b.call({}); }).message(), "task가 필요합니다.");
}

}  // namespace
}  // namespace yelto
