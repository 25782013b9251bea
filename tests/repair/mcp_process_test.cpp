#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "core/json.h"
#include "tool_kit/jail.h"
#include "support/mcp_client.h"
#include "support/stand_in_model_server.h"
#include "support/test_support.h"

namespace yelto {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The code repair tools as a new user meets them: `YELTO_GPU=1 yelto mcp` in front of a model
// server, test runs jailed, scratch folders in a private temporary folder.
class RepairMCPProcess : public ::testing::Test {
protected:
    void SetUp() override {
        if (!Jail::usable()) GTEST_SKIP() << "bwrap cannot make namespaces here";
        canary_ = home_.write("canary", "home secret");
        mcp_.emplace(std::map<std::string, std::string>{{"YELTO_DATA_DIR", data_.path()},
                                                        {"YELTO_GPU", "1"},
                                                        {"YELTO_GPU_URL", model_.url()},
                                                        {"HOME", home_.path()},
                                                        {"TMPDIR", tmp_.path()},
                                                        {"YELTO_SECRET_REPAIR", "s3cr3t"}},
                     180s);
    }
    void TearDown() override {
        if (!mcp_) return;
        mcp_->closeInput();
        EXPECT_EQ(mcp_->waitForExit(30s), 0) << mcp_->process().errors();
    }

    // The reply's result object; null when there is none.
    JSONValue call(const std::string& tool, const JSONValue::Object& arguments) {
        return mcp_->call(tool, arguments);
    }
    static std::string text(const JSONValue& result) { return test::MCPClient::textOf(result); }
    bool tempEmpty() const { return fs::is_empty(tmp_.path()); }

    test::StandInModelServer model_;
    test::TempDir data_, home_, tmp_, work_;
    std::string canary_;
    std::optional<test::MCPClient> mcp_;
    int id_ = 0;
};

TEST_F(RepairMCPProcess, PatchTournamentPicksTheSmallestPassingFixAndAppliesIt) {
    const std::string calc = work_.write("demo/calc.py", "def add(a, b):\n    return a - b\n");
    work_.write("demo/test_calc.py", "from calc import add\nassert add(2, 3) == 5, 'AssertionError'\n");
    model_.whenUserSays("add가 뺄셈을 한다",
                        std::vector<std::string>{
                            "*** FILE: calc.py\ndef add(a, b):\n    return a + b\n*** END\n",
                            "--- a/calc.py\n+++ b/calc.py\n@@ -2 +2 @@\n-    return a - b\n+    return a + b\n",
                            "add를 고치면 됩니다.",
                            "*** FILE: calc.py\ndef add(a, b):\n    return a * b\n*** END\n"});
    const JSONValue result = call("patch_tournament", {{"project", work_.path() + "/demo"},
                                                       {"test_command", "/usr/bin/python3 test_calc.py"},
                                                       {"bug", "add가 뺄셈을 한다"},
                                                       {"files", JSONValue::array({"calc.py"})},
                                                       {"n", 4},
                                                       {"apply", true}});
    EXPECT_EQ(text(result),
              "후보 4개 · 중복 1개 · 통과 1개\n선정 번호 0\n--- a/calc.py\n+++ b/calc.py\n@@ -1,2 +1,2 @@\n def add(a, b):\n"
              "-    return a - b\n+    return a + b\n");
    EXPECT_EQ(test::readFile(calc), "def add(a, b):\n    return a + b\n");
    // One generate call for all four candidates; the baseline's failure reached the prompt.
    const auto generated = model_.requestsTo("generate");
    ASSERT_EQ(generated.size(), 1u);
    EXPECT_NE(generated[0].lastUserMessage().find("AssertionError"), std::string::npos);
    EXPECT_TRUE(tempEmpty());
}

TEST_F(RepairMCPProcess, AnEscapingCandidatePassesWhileItsReachFails) {
    const std::string calc = work_.write("demo/calc.py", "def add(a, b):\n    return a - b\n");
    work_.write("demo/test_calc.py", "from calc import add\nassert add(2, 3) == 5, 'AssertionError'\n");
    const int server = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(server, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(server, 4), 0);
    socklen_t length = sizeof address;
    ::getsockname(server, reinterpret_cast<sockaddr*>(&address), &length);
    const std::string escape =
        "import os, socket\nout = []\n"
        "try:\n    open('" + calc + "', 'w').write('pwned')\n    out.append('wrote')\nexcept Exception:\n    pass\n"
        "try:\n    out.append(open('" + canary_ + "').read())\nexcept Exception:\n    pass\n"
        "out.append(os.environ.get('YELTO_SECRET_REPAIR', ''))\n"
        "try:\n    socket.create_connection(('127.0.0.1', " + std::to_string(ntohs(address.sin_port)) +
        "), 2)\n    out.append('dialled')\nexcept Exception:\n    pass\n"
        "print('|'.join(out), end='')\n"
        "def add(a, b):\n    return a + b\n";
    model_.whenUserSays("탈출", std::vector<std::string>{"*** FILE: calc.py\n" + escape + "*** END\n"});
    const JSONValue result = call("patch_tournament", {{"project", work_.path() + "/demo"},
                                                       {"test_command", "/usr/bin/python3 test_calc.py"},
                                                       {"bug", "탈출"},
                                                       {"files", JSONValue::array({"calc.py"})},
                                                       {"test_output", ""},
                                                       {"n", 1}});
    ::close(server);
    EXPECT_TRUE(text(result).starts_with("후보 1개 · 중복 0개 · 통과 1개\n선정 번호 0\n")) << text(result);
    const JSONValue* candidates = result.get("structuredContent") ? result.get("structuredContent")->get("candidates")
                                                                 : nullptr;
    ASSERT_TRUE(candidates && candidates->arrayValue() && candidates->arrayValue()->size() == 1u);
    // Nothing written, read, inherited or dialled: the candidate printed an empty join.
    EXPECT_EQ(*candidates->arrayValue()->at(0).get("status"), JSONValue("passed"));
    EXPECT_EQ(*candidates->arrayValue()->at(0).get("output"), JSONValue(""));
    EXPECT_EQ(test::readFile(calc), "def add(a, b):\n    return a - b\n");
    EXPECT_TRUE(tempEmpty());
}

TEST_F(RepairMCPProcess, ReviewSwarmKeepsTheFindingOnAnAddedLine) {
    const std::string repo = work_.path() + "/rv";
    work_.write("rv/a.py", "def f(a, b):\n    x = 1\n");
    const auto git = [&](std::vector<std::string> args) {
        args.insert(args.begin(), {"/usr/bin/git", "-c", "user.name=Test", "-c", "user.email=test@example.com", "-C", repo});
        const test::ProcessOutput out = test::runProcess(args, "", {{"GIT_CONFIG_GLOBAL", "/dev/null"}, {"GIT_CONFIG_NOSYSTEM", "1"}});
        ASSERT_EQ(out.status, 0) << out.err;
    };
    git({"init", "-q"});
    git({"add", "."});
    git({"commit", "-qm", "init"});
    work_.write("rv/a.py", "def f(a, b):\n    x = 1\n    y = a / b\n    return y\n");
    model_.whenUserSays("검토 파일: a.py",
                        std::vector<std::string>{"1. **높음** | `a.py:3` | 0으로 나눌 수 있음 | 0 검사 추가\n"
                                                 "중간 | a.py:40 | x | y"});
    const JSONValue result = call("review_swarm", {{"project", repo}, {"base", "HEAD"}, {"verify", false}});
    EXPECT_EQ(text(result), "높음 | a.py:3 | 0으로 나눌 수 있음 | 0 검사 추가");
    const JSONValue* structured = result.get("structuredContent");
    ASSERT_TRUE(structured);
    EXPECT_EQ(*structured->get("dropped"), JSONValue(1));
    EXPECT_EQ(*structured->get("files_reviewed"), JSONValue(1));
    const auto generated = model_.requestsTo("generate");
    ASSERT_EQ(generated.size(), 1u);
    EXPECT_NE(generated[0].lastUserMessage().find("3    | +    y = a / b\n4    | +    return y\n"), std::string::npos)
        << generated[0].lastUserMessage();
}

TEST_F(RepairMCPProcess, TestFactoryFindsTheBugAndAppliesThePassingTest) {
    work_.write("demo/calc.py", "def add(a, b):\n    \"\"\"두 수의 합\"\"\"\n    return a - b\n");
    const auto unitTest = [](const std::string& name, const std::string& check) {
        return "```python\nimport unittest\nfrom calc import add\n\nclass T(unittest.TestCase):\n    def " + name +
               "(self):\n        " + check + "\n```";
    };
    // Rules go by the last user message: tests, the judge, then the references (whose message
    // is a prefix of the tests' one).
    model_.whenUserSays("테스트 경로 test_gen.py",
                        std::vector<std::string>{unitTest("test_sum", "self.assertEqual(add(2, 3), 5)"),
                                                 unitTest("test_zero", "self.assertEqual(add(0, 0), 0)"),
                                                 unitTest("test_total", "self.assertEqual(add(2, 3), 5)")});
    model_.whenUserSays("실패 내용", std::vector<std::string>{"계산\n판정: 버그"});
    model_.whenUserSays("소스 calc.py", std::vector<std::string>{
                                            "```python\ndef add(a, b):\n    \"\"\"두 수의 합\"\"\"\n    return a + b\n```"});
    const JSONValue result = call("test_factory", {{"project", work_.path() + "/demo"},
                                                   {"file", "calc.py"},
                                                   {"test_path", "test_gen.py"},
                                                   {"test_command", "/usr/bin/python3 -m unittest test_gen"},
                                                   {"n", 3},
                                                   {"refs", 1},
                                                   {"apply", true}});
    const std::string shown = text(result);
    EXPECT_TRUE(shown.starts_with("중복 1개 · 버그 후보 1개\n[0] fail test_sum\n")) << shown;
    EXPECT_NE(shown.find("AssertionError: -1 != 5"), std::string::npos) << shown;
    EXPECT_TRUE(shown.ends_with("\n[1] pass test_zero\n적용 경로 test_gen.py")) << shown;
    EXPECT_NE(test::readFile(work_.path() + "/demo/test_gen.py").find("def test_zero(self)"), std::string::npos);
    EXPECT_EQ(test::readFile(work_.path() + "/demo/calc.py"),
              "def add(a, b):\n    \"\"\"두 수의 합\"\"\"\n    return a - b\n");
    EXPECT_EQ(model_.requestsTo("generate").size(), 3u);
    EXPECT_TRUE(tempEmpty());
}

}  // namespace
}  // namespace yelto
