#include "logic/claim_finder.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <string>

#include "logic/logic_support.h"
#include "logic/word_scanner.h"
#include "support/test_support.h"
#include "support/tool_errors.h"

namespace yelto {
namespace {

using Claims = std::map<std::string, std::string>;
using Texts = std::vector<std::string>;

TEST(Claims, KindsFromAnAnswer) {
    struct Row {
        std::string answer;
        Claims claims;
    };
    for (const Row& row : {
             Row{"foo.bar.baz(", {{"baz", "identifier"}}},
             Row{"np.array (x)", {{"array", "identifier"}}},
             Row{"config.yaml을 열고", {{"config.yaml", "path"}}},
             Row{"docs/가이드를 보세요", {{"docs/가이드를", "path"}}},
             Row{"lodash@4.17.21 설치", {{"lodash@4.17.21", "version"}}},
             Row{"@types/node@20.1.0-beta.1", {{"@types/node@20.1.0-beta.1", "version"}}},
             Row{"버전 2.1.0 이상", {{"버전 2.1.0", "version"}}},
             Row{"--dry-run 사용", {{"--dry-run", "flag"}}},
             Row{"server.http.port와 API_KEY", {{"server.http.port", "key"}, {"API_KEY", "key"}}},
             Row{"os.path", {{"os.path", "identifier"}}},
             Row{"`build` `notes.md` `npm test`", {{"build", "identifier"}, {"notes.md", "path"}}},
             Row{"GETUSERNAME()을", {{"GETUSERNAME", "identifier"}}},
             Row{"./src/app.py와 ../x/y", {{"./src/app.py", "path"}, {"../x/y", "path"}}},
             Row{"그냥 문장입니다.", {}},
         }) {
        EXPECT_EQ(ClaimFinder::claims(row.answer), row.claims) << row.answer;
    }
}

TEST(Claims, YamlKeysAndCloseness) {
    EXPECT_EQ(ClaimFinder::yamlKeys("server:\n  port: 8080\n  # note\n  - item\nlist:\n  - a: 1\n\"quoted\": x\nbad key: 1\n"),
              (std::set<std::string>{"server", "server.port", "list", "quoted"}));
    struct Row {
        std::string a, b;
        bool close;
    };
    for (const Row& row : {Row{"kitten", "sitten", true}, Row{"kitten", "sittin", true}, Row{"kitten", "sitting", false},
                           Row{"abc", "abcde", true}, Row{"abc", "abcdef", false}, Row{"한글", "한국", true},
                           Row{"", "ab", true}, Row{"getUserName", "GETUSERNAME", false}}) {
        EXPECT_EQ(ClaimFinder::close(row.a, row.b), row.close) << row.a << " / " << row.b;
    }
}

TEST(WordScanner, AgreesWithTheRegexEngine) {
    for (const std::string text : {
             "alpha beta_gamma 9lives 한글abc a.b.c x. --flag --- --x-y- -- foo-bar",
             "éclair naïve Straße ünï_x a\u0301b ٣x x٣ _x __ 名前name",
             "obj.field.sub(1) obj..x obj.9 a.한글 .start end.",
         }) {
        EXPECT_EQ(WordScanner::names(text), hits(text, R"([A-Za-z_]\w*)")) << text;
        EXPECT_EQ(WordScanner::dottedOrFlags(text), hits(text, R"(--[\w-]+|[A-Za-z_]\w*(?:\.\w+)*)")) << text;
    }
}

TEST(Dependencies, LockfilesAndRequirements) {
    struct Row {
        std::string path, text;
        std::map<std::string, std::set<std::string>> byName;
        std::set<std::string> extraVersions;  // recorded without a name
    };
    for (const Row& row : std::vector<Row>{
             {"requirements.txt", "requests[security] == 2.31.0 ; python_version > 3.8\nflask==3.0.0\nnumpy>=1.0\n",
              {{"requests", {"2.31.0"}}, {"flask", {"3.0.0"}}}, {}},
             {"requirements-dev.txt", "pytest==8.0.0\n", {{"pytest", {"8.0.0"}}}, {}},
             {"x.dist-info/METADATA", "Name: attrs\nVersion: 23.1.0\n\nName: other\n", {{"attrs", {"23.1.0"}}}, {}},
             {"pkg/METADATA", "Name: attrs\nVersion: 23.1.0\n", {}, {}},
             {"Package.resolved",
              R"({"object":{"pins":[{"package":"Alamofire","state":{"version":"5.8.0"}}]},"version":1})",
              {{"Alamofire", {"5.8.0"}}}, {}},
             {"Package.resolved", R"({"pins":[{"identity":"swift-nio","state":{"version":"2.60.0"}},{"identity":7}]})",
              {{"swift-nio", {"2.60.0"}}}, {}},
             {"package-lock.json",
              R"({"name":"app","version":"1.0.0","packages":{"":{"version":"1.0.0"},"node_modules/@types/node":{"version":"20.1.0"},"node_modules/a/node_modules/b":{"version":"2.0.0"},"node_modules/n":{"version":3}}})",
              {{"", {"1.0.0"}}, {"@types/node", {"20.1.0"}}, {"b", {"2.0.0"}}}, {}},
             {"Pipfile.lock", R"({"default":{"requests":{"version":"==2.31.0"}}})", {{"requests", {"2.31.0"}}}, {}},
             {"go.sum", "golang.org/x/text v0.14.0 h1:abc=\ngolang.org/x/text v0.14.0/go.mod h1:def=\n",
              {{"golang.org/x/text", {"0.14.0"}}}, {}},
             {"Cargo.lock", "[[package]]\nname = \"serde\"\nversion = \"1.0.190\"\n", {{"serde", {"1.0.190"}}}, {}},
             {"yarn.lock", "\"@babel/core@7.23.0\":\n  version 7.23.0\n  resolved x-1.2\n",
              {{"@babel/core", {"7.23.0"}}}, {"1.2"}},
             {"weird.lock", R"([{"version":"1.0.0"}])", {}, {"1.0.0"}},
             {"notes.txt", "flask==3.0.0", {}, {}},
         }) {
        ClaimFinder::Dependencies deps;
        deps.read(row.path, row.text);
        EXPECT_EQ(deps.byName, row.byName) << row.path;
        std::set<std::string> versions = row.extraVersions;
        for (const auto& [name, v] : row.byName) versions.insert(v.begin(), v.end());
        EXPECT_EQ(deps.versions, versions) << row.path;
    }
}

class AnswerCheck : public ::testing::Test {
protected:
    void SetUp() override {
        dir_.write("src/app.py", "def getUserName():\n    foo-bar = foo_bar  # xa.b.c aXbXc --verbose\n");
        dir_.write("config.yaml", "server:\n  port: 8080\n");
        dir_.write("package-lock.json", R"({"packages":{"node_modules/lodash":{"version":"4.17.20"}}})");
        dir_.write("latin1.txt", "onlyhere \xE9t\xE9\n");
        dir_.write("near.txt", "wxyza wxyzb wxyzc wxyzd wxyze wxyzf wxyzg wxyzh wxyzi wxyzj\n");
        dir_.write(".git/config", "hidden_in_git\n");
        // Past the reader's cap: unread, but its path counts.
        const int fd = ::open(dir_.file("big.txt").c_str(), O_CREAT | O_WRONLY, 0600);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(ClaimFinder::kMaxFileBytes) + 1), 0);
        ::close(fd);
    }

    JSONValue record(const JSONValue& result, const std::string& claim) {
        for (const JSONValue& r : *result.get("claims")->arrayValue())
            if (*r.get("claim")->stringValue() == claim) return r;
        ADD_FAILURE() << "no claim " << claim;
        return {};
    }

    test::TempDir dir_;
};

TEST_F(AnswerCheck, ClaimsAgainstTheProject) {
    const std::string answer = "./src/app.py, " + dir_.path() + "/src/app.py, src/app.py, app.py와 src/ap.py; " +
                               "GETUSERNAME(), `foo`, server.port, a.b.c, `onlyhere`, big.txt, --verbose, " +
                               "--quiet, `wxyzq`, `hidden_in_git`";
    const JSONValue result = ClaimFinder::run(dir_.path(), answer);
    struct Row {
        std::string claim, kind;
        bool exists;
        JSONValue file;
        Texts suggestions;
    };
    for (const Row& row : std::vector<Row>{
             {"./src/app.py", "path", true, nullptr, {}},
             {dir_.path() + "/src/app.py", "path", true, nullptr, {}},
             {"src/app.py", "path", true, nullptr, {}},
             {"app.py", "path", true, nullptr, {}},
             {"src/ap.py", "path", false, nullptr, {"src/app.py"}},
             {"big.txt", "path", true, nullptr, {}},
             {"GETUSERNAME", "identifier", false, nullptr, {"getUserName"}},
             {"server.port", "identifier", true, "config.yaml", {}},
             {"a.b.c", "key", false, nullptr, {"aXbXc", "xa.b.c"}},
             {"onlyhere", "identifier", false, nullptr, {}},
             {"--verbose", "flag", true, "src/app.py", {}},
             {"--quiet", "flag", false, nullptr, {}},
             {"wxyzq", "identifier", false, nullptr,
              {"wxyza", "wxyzb", "wxyzc", "wxyzd", "wxyze", "wxyzf", "wxyzg", "wxyzh"}},
             {"hidden_in_git", "identifier", false, nullptr, {}},
         }) {
        const JSONValue r = record(result, row.claim);
        EXPECT_EQ(r, JSONValue::object({{"claim", row.claim},
                                        {"kind", row.kind},
                                        {"exists", row.exists},
                                        {"file", row.file},
                                        {"suggestions", jsonTexts(row.suggestions)}}))
            << *writeJSON(r);
    }
    const JSONValue foo = record(result, "foo");
    EXPECT_EQ(*foo.get("exists"), JSONValue(false));
    const auto& fooSuggestions = *foo.get("suggestions")->arrayValue();
    EXPECT_NE(std::find(fooSuggestions.begin(), fooSuggestions.end(), JSONValue("foo")), fooSuggestions.end());
    EXPECT_FALSE(result.get("actualVersion"));
}

TEST_F(AnswerCheck, VersionsAndTheOneActualVersion) {
    const JSONValue one = ClaimFinder::run(dir_.path(), "lodash@4.17.21 또는 lodash@4.17.19");
    EXPECT_EQ(*record(one, "lodash@4.17.21").get("suggestions"), jsonTexts({"4.17.20"}));
    EXPECT_EQ(*one.get("actualVersion"), JSONValue("4.17.20"));
    const JSONValue known = ClaimFinder::run(dir_.path(), "lodash@4.17.20, 버전 4.17.20");
    EXPECT_EQ(*record(known, "lodash@4.17.20").get("exists"), JSONValue(true));
    EXPECT_EQ(*record(known, "버전 4.17.20").get("exists"), JSONValue(true));
    const JSONValue unknown = ClaimFinder::run(dir_.path(), "left-pad@1.3.0");
    EXPECT_EQ(*record(unknown, "left-pad@1.3.0").get("suggestions"), JSONValue::array());
    EXPECT_FALSE(unknown.get("actualVersion"));
    EXPECT_EQ(ClaimFinder::run(dir_.path(), "주장이 없는 답"), JSONValue::object({{"claims", JSONValue::array()}}));
    EXPECT_EQ(test::errorOf([&] { ClaimFinder::run(dir_.file("missing"), "x"); }).message(), "폴더를 열 수 없습니다.");
}

// A Python HTTP library in miniature: dotted names resolve through their class or module, and
// requirements are read from its manifests.
TEST(AnswerCheckNames, DottedNamesAndRequirementsOfAPythonProject) {
    const test::TempDir dir;
    dir.write("src/requests/adapters.py",
              "class HTTPAdapter(BaseAdapter):\n    def send(self, request):\n        return self.build_response(request)\n");
    dir.write("src/requests/auth.py",
              "class HTTPDigestAuth(AuthBase):\n    def handle_redirect(self, r, **kwargs):\n        r.is_redirect\n");
    dir.write("src/requests/utils.py", "def get_auth_from_url(url):\n    return (url, url)\n");
    dir.write("src/requests/sessions.py", "class Session:\n    def __init__(self):\n        self.max_redirects = 30\n");
    dir.write("pyproject.toml",
              "[project]\nname = \"requests\"\nrequires-python = \">=3.8\"\n"
              "dependencies = [\n  \"charset_normalizer>=2,<4\",\n  \"idna>=2.5,<4\",\n]\n");
    dir.write("requirements-dev.txt", "chardet==5.2.0\npytest>=3\n");
    const std::string answer =
        "`HTTPAdapter.send` calls `HTTPDigestAuth.handle_redirect` after requests.utils.get_auth_from_url; "
        "Session.max_redirects limits it. It pins chardet==5.2.0 and needs requires-python = \">=3.8\" and "
        "idna>=2.5,<4. Wrong ones: `HTTPAdapter.sendall`, requests.utils.get_auth_from_uri, chardet==5.1.0, "
        "requires-python = \">=3.7\", `Session.max_redirect`.";
    const JSONValue result = ClaimFinder::run(dir.path(), answer);
    std::map<std::string, bool> exists;
    std::vector<std::string> order;
    for (const JSONValue& r : *result.get("claims")->arrayValue()) {
        exists[*r.get("claim")->stringValue()] = *r.get("exists")->boolValue();
        order.push_back(*r.get("claim")->stringValue());
    }
    const std::map<std::string, bool> expected = {
        {"HTTPAdapter.send", true},
        {"HTTPDigestAuth.handle_redirect", true},
        {"requests.utils.get_auth_from_url", true},
        {"Session.max_redirects", true},
        {"chardet==5.2.0", true},
        {"requires-python = \">=3.8\"", true},
        {"idna>=2.5,<4", true},
        {"HTTPAdapter.sendall", false},
        {"requests.utils.get_auth_from_uri", false},
        {"chardet==5.1.0", false},
        {"requires-python = \">=3.7\"", false},
        {"Session.max_redirect", false},
    };
    for (const auto& [claim, real] : expected) {
        ASSERT_TRUE(exists.contains(claim)) << claim << "\n" << *writeJSON(result);
        EXPECT_EQ(exists[claim], real) << claim;
    }
    // A comparison in prose is no requirement.
    EXPECT_EQ(ClaimFinder::claims("it stops when count==0 or retries>=3"), (Claims{}));
    // What is wrong comes first, so the text shows it before the claims that hold.
    const auto firstTrue = std::find_if(order.begin(), order.end(), [&](const std::string& c) { return exists[c]; });
    EXPECT_TRUE(std::all_of(firstTrue, order.end(), [&](const std::string& c) { return exists[c]; }));
    const auto suggestions = [&](const std::string& claim) {
        for (const JSONValue& r : *result.get("claims")->arrayValue())
            if (*r.get("claim")->stringValue() == claim) return *r.get("suggestions");
        return JSONValue();
    };
    EXPECT_EQ(suggestions("chardet==5.1.0"), jsonTexts({"==5.2.0"}));
    EXPECT_EQ(suggestions("requires-python = \">=3.7\""), jsonTexts({">=3.8"}));
}

}  // namespace
}  // namespace yelto
