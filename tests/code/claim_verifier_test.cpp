#include "code/claim_verifier.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/output.h"
#include "support/test_support.h"
#include "support/tool_errors.h"

namespace yelto {
namespace {

namespace fs = std::filesystem;

// The one claim of an answer checked against source texts: "ok", or status: reason (hint).
std::string verdict(const std::string& answer, const std::vector<std::string>& texts) {
    const VerifyReport report = ClaimVerifier::verify(answer, std::nullopt, {}, texts);
    if (report.checked == 0) return "none";
    const auto shown = [](const Claim& c) {
        std::string out = c.status + ": " + c.reason.value_or("");
        if (c.hint) out += " (" + *c.hint + ")";
        return out;
    };
    if (!report.wrong.empty()) return shown(report.wrong.back());
    if (!report.unverifiable.empty()) return shown(report.unverifiable.back());
    return "ok";
}

TEST(ClaimSearch, Verdicts) {
    struct Case {
        std::string answer;
        std::vector<std::string> texts;
        std::string expected;
    };
    const std::string seventy = "alpha beta gamma delta epsilon zeta eta theta iota kappa";
    const std::vector<Case> cases = {
        // Quotations: whitespace-normalised on both sides, case kept.
        {"it says \"the quick brown fox jumps\"", {"the quick\n  brown   fox jumps over"}, "ok"},
        {"it says \"The Quick Brown Fox Jumps\"", {"the quick brown fox jumps"},
         "wrong: 원문에 없는 인용 (the quick brown fox jumps)"},
        {"it says \"nothing like this anywhere\"", {"zzz\n\nqqq words"}, "wrong: 원문에 없는 인용 (zzz)"},
        // Inline code: 14 of 20 words shared is 0.7, enough for a hint; 0.69 is not.
        {"`a b c d e f g h i j`", {"a b c d e f g x y z"}, "wrong: 원문에 없는 인용 (a b c d e f g x y z)"},
        {"`a b c d e f g h i j`", {"a b c d e f g x y z w"}, "wrong: 원문에 없는 인용"},
        // Named numbers.
        {"`maxRetries` = 3", {"let maxRetries: Int = 5"}, "wrong: 할당된 값과 다른 숫자 (5)"},
        {"`maxRetries` = 3", {"maxRetries = 3"}, "ok"},
        {"`maxRetries` = 3", {"    self.maxRetries = 3.0"}, "ok"},
        {"`maxRetries` = 3", {"const maxRetries = 3 // retries"}, "ok"},
        {"`maxRetries` = 3", {"def connect(host, maxRetries=3):"}, "ok"},
        {"`limit` = 1000", {"limit = 1_000"}, "ok"},
        {"`limit` = 3", {"limit = 10\nlimit = 9"}, "wrong: 할당된 값과 다른 숫자 (10, 9)"},
        {"`maxRetries` = 3", {"maxRetries is used"}, "ok"},
        {"`retries` is 3 times", {"the retries happen\n3 of them"}, "ok"},
        // Labelled numbers.
        {"timeout is 30", {"timeoutSeconds = 30"}, "ok"},
        {"timeout is 30", {"timeout:\n30"}, "ok"},
        {"timeout is 30", {"timeout = 300"}, "wrong: 관련 단어 근처에 없는 숫자"},
        {"timeout is 30", {"timeout\n\n\n30"}, "wrong: 관련 단어 근처에 없는 숫자"},
        {"timeout is 30", {"nothing"}, "unverifiable: 관련 단어를 찾을 수 없음"},
        {"port: 8080", {"PORT=8080.5"}, "wrong: 관련 단어 근처에 없는 숫자"},
        // Owner types.
        {"Cache.flush() empties it", {"class Cache {\n  func flush() {}\n}"}, "ok"},
        {"Cache.flush() empties it", {"a\nclass Store {\n  func flush() {}\n}"},
         "wrong: 같은 파일에 없는 클래스와 메서드 (sourceTexts[0]:3)"},
        {"Cache.flush() empties it", {"nothing"}, "wrong: 같은 파일에 없는 클래스와 메서드"},
        // Plain names, with suggestions only when close.
        {"`parseConfg` runs", {"def parseConfig():"}, "wrong: 원문에 없는 이름 (비슷한 이름: parseConfig)"},
        {"`parseConfg` runs", {"def somethingElse():"}, "wrong: 원문에 없는 이름"},
        {"`parseConfig` runs", {"x", "def parseConfig():"}, "ok"},
        {"`parse` runs", {"def parseConfig():"}, "wrong: 원문에 없는 이름"},
    };
    for (const Case& c : cases) EXPECT_EQ(verdict(c.answer, c.texts), c.expected) << c.answer;
}

TEST(ClaimSearch, NamedNumbersWithoutLabelsAssignedNowhereGetNoVerdict) {
    const VerifyReport report = ClaimVerifier::verify("`maxRetries` = 3", std::nullopt, {}, {"maxRetries is used"});
    EXPECT_EQ(report.checked, 1u);
    EXPECT_EQ(report.okCount, 1u);
}

TEST(ClaimSearch, SuggestionsNearestFirstThenInStringOrderAtMostThree) {
    const IdentifierSet ids = {"loadd", "lad", "lodx", "xload", "load", "unrelated", "loaded"};
    EXPECT_EQ(ClaimVerifier::suggestions("laod", ids), "비슷한 이름: lad, load, loadd");
    EXPECT_EQ(ClaimVerifier::suggestions("zzzzzz", ids), std::nullopt);
    EXPECT_EQ(ClaimVerifier::suggestions(std::string(103, 'a'), {std::string(103, 'a')}), std::nullopt);
}

TEST(ClaimSearch, HintsNeverShowASecretOfTheSourceLine) {
    const std::string key = "sk-proj-abcdefghijklmnopqrstuvwx1234567890";
    const VerifyReport report = ClaimVerifier::verify("it says \"the api key is set here in env\"", std::nullopt, {},
                                                      {"OPENAI_API_KEY=" + key + " # the api key"});
    ASSERT_EQ(report.wrong.size(), 1u);
    ASSERT_TRUE(report.wrong[0].hint);
    EXPECT_EQ(report.wrong[0].hint->find(key), std::string::npos);
    EXPECT_NE(report.wrong[0].hint->find("[비밀값]"), std::string::npos);
}

TEST(ClaimSearch, HintsAreCutTo240Characters) {
    const std::string line = "words " + std::string(400, 'y');
    const VerifyReport report =
        ClaimVerifier::verify("it says \"other words that are not there\"", std::nullopt, {}, {line});
    ASSERT_EQ(report.wrong.size(), 1u);
    EXPECT_EQ(report.wrong[0].hint, line.substr(0, 240));
}

TEST(VerifyClaims, ReportsAndTexts) {
    test::TempDir dir;
    std::string config = "def parseConfig(path):\n    maxRetries = 5\n";
    for (int i = 3; i <= 40; ++i) config += "# " + std::to_string(i) + "\n";
    dir.write("src/config.py", config);
    const VerifyClaimsTool tool;

    const MCPToolResult result = tool.call(
        {{"answer", "`parseConfg` in src/config.py:120 sets `maxRetries` = 3."}, {"root", dir.path()}});
    EXPECT_EQ(result.content,
              "확인 4개 · 틀림 3 · 확인 불가 0\n"
              "✗ symbol parseConfg: 원문에 없는 이름 (비슷한 이름: parseConfig)\n"
              "✗ line src/config.py:120: 파일 줄 수 초과 (총 40줄)\n"
              "✗ number `maxRetries` = 3: 할당된 값과 다른 숫자 (5)");
    ASSERT_TRUE(result.structured);
    EXPECT_EQ(*result.structured->get("ok_count"), JSONValue(1));

    const MCPToolResult none = tool.call({{"answer", ""}});
    EXPECT_EQ(none.content, "확인 0개 · 틀림 0 · 확인 불가 0\n틀린 곳 없음");
    const MCPToolResult noneJSON = tool.call({{"answer", "plain words"}, {"format", "json"}});
    EXPECT_EQ(noneJSON.content, "{\n  \"checked\": 0,\n  \"ok_count\": 0,\n  \"unverifiable\": [],\n  \"wrong\": []\n}");

    const MCPToolResult good =
        tool.call({{"answer", "`parseConfig` at src/config.py:1. The timeout is 30 seconds"}, {"root", dir.path()}});
    EXPECT_EQ(good.content,
              "확인 3개 · 틀림 0 · 확인 불가 1\n? number timeout 30 seconds: 관련 단어를 찾을 수 없음\n틀린 곳 없음");

    // A wrong claim without a hint has no "hint" key; the structured content is there in text mode too.
    const MCPToolResult missing = tool.call({{"answer", "see nothere.py"}, {"root", dir.path()}});
    EXPECT_EQ(Output::json(*missing.structured->get("wrong")),
              "[\n  {\n    \"kind\": \"path\",\n    \"reason\": \"없는 파일\",\n    \"status\": \"wrong\",\n"
              "    \"sure\": true,\n    \"text\": \"nothere.py\"\n  }\n]");
}

// A small Go, Python and C++ project: methods of a Go receiver, Python classes and instance
// attributes, C++ members, constants beside their values, lines inside a function's body.
struct MixedProject {
    test::TempDir dir;
    MixedProject() {
        dir.write("cmd/command.go",
                  "package cobra\n"
                  "\n"
                  "type Command struct {\n"
                  "\tUse      string\n"
                  "\tcommands []*Command\n"
                  "}\n"
                  "\n"
                  "// Find the target command given the args.\n"
                  "func (c *Command) Find(args []string) (*Command, []string, error) {\n"
                  "\tfor _, cmd := range c.commands {\n"
                  "\t\tif cmd.Use == args[0] {\n"
                  "\t\t\treturn cmd, args[1:], nil\n"
                  "\t\t}\n"
                  "\t}\n"
                  "\treturn c, args, nil\n"
                  "}\n"
                  "\n"
                  "const defaultWidth = 80\n");
        dir.write("requests/sessions.py",
                  "DEFAULT_REDIRECT_LIMIT = 30\n"
                  "\n"
                  "\n"
                  "class Session(SessionRedirectMixin):\n"
                  "    def __init__(self):\n"
                  "        self.max_redirects = DEFAULT_REDIRECT_LIMIT\n"
                  "        self.trust_env = True\n");
        dir.write("requests/adapters.py",
                  "DEFAULT_POOLSIZE = 10\n"
                  "\n"
                  "\n"
                  "class HTTPAdapter(BaseAdapter):\n"
                  "    def send(self, request, stream=False, timeout=None):\n"
                  "        conn = self.get_connection(request.url)\n"
                  "        self.cert_verify(conn, request.url)\n"
                  "        url = self.request_url(request)\n"
                  "        resp = conn.urlopen(method=request.method, url=url)\n"
                  "        return self.build_response(request, resp)\n"
                  "\n"
                  "    def close(self):\n"
                  "        pass\n");
        dir.write("requests/utils.py", "def get_auth_from_url(url):\n    return (url, url)\n");
        dir.write("click/core.py",
                  "class Context:\n"                  // 1
                  "    def __init__(self):\n"
                  "        self.x = 1\n"
                  "\n"
                  "\n"
                  "    def forward(self, cmd):\n"      // 6
                  "        return cmd\n"
                  "\n"
                  "\n"
                  "class Command:\n"                  // 10
                  "    def main(self):\n"            // 11
                  "        pass\n");
        std::string mux = "package chi\n\ntype Mux struct {\n}\n";
        for (int i = 5; i < 50; ++i) mux += "// routing notes\n";
        mux += "func (mx *Mux) Mount(pattern string, handler http.Handler) {\n}\n";  // 50
        dir.write("chi/mux.go", mux);
        dir.write("middleware/throttle.go", "package middleware\n\nvar backlogTimeout = time.Second * 60\n");
        dir.write("include/format.h",
                  "template <typename T> class buffer {\n  enum { inline_buffer_size = 500 };\n};\n");
        dir.write("include/json.hpp",
                  "namespace nlohmann {\n"
                  "class basic_json {\n"
                  "  public:\n"
                  "    static constexpr std::size_t kIndentWidth = 4;\n"
                  "    std::string dump(int indent = -1) const\n"
                  "    {\n"
                  "        std::string result;\n"
                  "        serializer s(result);\n"
                  "        s.dump(*this, indent);\n"
                  "        return result;\n"
                  "    }\n"
                  "};\n"
                  "}  // namespace nlohmann\n");
    }
};

// True claims of every kind that used to be flagged: none is wrong now.
TEST(VerifyClaims, TrueClaimsAboutMembersConstantsAndBodiesAreNotFlagged) {
    const MixedProject project;
    const std::string answers[] = {
        "`Command.Find` walks the `commands` of a command in cmd/command.go:12.",
        "`Session.max_redirects` starts at `DEFAULT_REDIRECT_LIMIT`.",
        "Session.max_redirects is set in the constructor.",
        "The pool holds 10 (`DEFAULT_POOLSIZE`) connections.",
        "DEFAULT_POOLSIZE = 10 in the adapters.",
        "`HTTPAdapter.send` builds the response at requests/adapters.py:9 through `build_response`.",
        "`basic_json::dump` serialises; see include/json.hpp:9 where `dump` hands over to the serializer.",
        "`kIndentWidth` = 4 and `defaultWidth` = 80.",
        "cmd/command.go:13 lies inside `Find`.",
        // Each line reference goes with the name written before it.
        "`Context.forward` at click/core.py:6 and `Command.main` at click/core.py:11 do the work.",
        "`Mux.Mount` is defined in `chi/mux.go` at line 50.",
        // A value shown by the code quoted after it: a product of literals, an enum member.
        "The backlog waits 60 seconds (`time.Second * 60` in middleware/throttle.go).",
        "The buffer holds `inline_buffer_size`, which is 500 (`enum { inline_buffer_size = 500 };`).",
    };
    for (const std::string& answer : answers) {
        const VerifyReport report = ClaimVerifier::verify(answer, fs::path(project.dir.path()), {}, {});
        EXPECT_TRUE(report.wrong.empty()) << answer << "\n" << Output::json(report.json());
        EXPECT_GT(report.okCount, 0u) << answer;
    }
    // Commands the answer ran quote no source: they are not claims.
    const VerifyReport commands = ClaimVerifier::verify(
        "I ran `go test ./...` and `pytest -q tests/test_sessions.py`, then `$ make check`, `./run.sh --fast` and "
        "`pytest`.",
        fs::path(project.dir.path()), {}, {});
    EXPECT_EQ(commands.checked, 0u) << Output::json(commands.json());
}

// Planted errors are still caught, and only what the files settle is marked sure.
TEST(VerifyClaims, PlantedErrorsAreCaughtAndOnlySettledOnesAreSure) {
    const MixedProject project;
    const struct {
        std::string answer;
        std::string reason;
        bool sure;
    } cases[] = {
        {"`Command.Search` finds the command.", "같은 파일에 없는 클래스와 메서드", true},
        {"`basic_json::parse_fast` reads it.", "같은 파일에 없는 클래스와 메서드", true},
        {"`getAuthFromURL` splits the URL.", "원문에 없는 이름", true},
        {"See cmd/missing.go for the parser.", "없는 파일", true},
        // The member exists, under another owner: possibly inherited, so not settled.
        {"`HTTPAdapter.trust_env` is read.", "같은 파일에 없는 클래스와 메서드", false},
        {"DEFAULT_POOLSIZE = 12 in the adapters.", "할당된 값과 다른 숫자", false},
        {"`kIndentWidth` = 2 here.", "할당된 값과 다른 숫자", false},
        {"`send` is at requests/adapters.py:12.", "해당 줄 근처에 없는 이름: send", false},
        // A line read after "at line", and a method of another class in the same file.
        {"`Mux.Mount` is defined in `chi/mux.go` at line 20.", "해당 줄 근처에 없는 이름: Mount", false},
        {"`Mux.Mount` is in chi/mux.go, line 20.", "해당 줄 근처에 없는 이름: Mount", false},
        {"`Command.forward` is defined in click/core.py.", "같은 파일에 없는 클래스와 메서드", false},
    };
    for (const auto& c : cases) {
        const VerifyReport report = ClaimVerifier::verify(c.answer, fs::path(project.dir.path()), {}, {});
        ASSERT_EQ(report.wrong.size(), 1u) << c.answer << "\n" << Output::json(report.json());
        EXPECT_EQ(report.wrong[0].reason, c.reason) << c.answer;
        EXPECT_EQ(report.wrong[0].certain, c.sure) << c.answer;
        EXPECT_EQ(report.wrong[0].json().get("sure") != nullptr, c.sure) << c.answer;
    }
}

TEST(VerifyClaims, SourcesAreTakenRelativeToTheRootUnlessAbsoluteOrHome) {
    test::TempDir dir;
    dir.write("p/notes.txt", "a line here\n");
    const VerifyClaimsTool tool;
    const auto checked = [&](JSONValue::Object args) {
        return *tool.call(args).structured->get("ok_count");
    };
    // notes.txt resolves through "sources" only: the root holds nothing of that name.
    EXPECT_EQ(checked({{"answer", "notes.txt:1"}, {"root", dir.path() + "/empty"}, {"sources", dir.path() + "/p/notes.txt"}}),
              JSONValue(1));
    EXPECT_EQ(checked({{"answer", "notes.txt:1"}, {"root", dir.path() + "/empty"}, {"sources", JSONValue::array({"p/notes.txt"})}}),
              JSONValue(0));
}

TEST(VerifyClaims, ArgumentErrors) {
    const VerifyClaimsTool tool;
    EXPECT_EQ(test::callError(tool, {}).message(), "answer가 필요합니다.");
    EXPECT_EQ(test::callError(tool, {{"answer", 5}}).message(), "answer는 문자열이어야 합니다.");
    EXPECT_EQ(test::callError(tool, {{"answer", "x"}, {"root", std::string("a\0b", 3)}}).kind(), YeltoError::Kind::Usage);
}

}  // namespace
}  // namespace yelto
