#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>

#include "core/json.h"
#include "core/output.h"
#include "core/scoped_env.h"
#include "support/scripted_gpu_backend.h"
#include "support/test_support.h"
#include "support/tool_errors.h"
#include "tool_kit/jail.h"
#include "workday/extra_tools.h"
#include "workday/workday_tools.h"

namespace yelto {
namespace {

using Values = std::map<std::string, std::string>;

class FakeStore final : public SecretRun::SecretStore {
public:
    explicit FakeStore(std::map<std::string, std::string> values) : values_(std::move(values)) {}
    std::optional<std::string> lookup(const std::string& name) const override {
        ++lookups;
        const auto it = values_.find(name);
        if (it == values_.end()) return std::nullopt;
        return it->second;
    }
    mutable int lookups = 0;

private:
    std::map<std::string, std::string> values_;
};

class SecretRunTest : public ::testing::Test {
protected:
    SecretRunTest() { std::filesystem::create_directories(data_ / "secret"); }
    void allow(const std::string& json) const { dir_.write("data/secret/allow.json", json); }
    JSONValue run(JSONValue::Object raw, const SecretRun::SecretStore& store) const {
        return *SecretRun::run(GuardKit{backend_, DediZivaroz{.dataDirectory = data_}}, Args(std::move(raw)), store)
                    .structured;
    }

    std::shared_ptr<test::ScriptedGPUBackend> backend_ = std::make_shared<test::ScriptedGPUBackend>();
    test::TempDir dir_;
    std::filesystem::path data_ = std::filesystem::path(dir_.path()) / "data";
};

TEST(SecretScript, Rewriting) {
    const struct {
        std::string command;
        std::optional<std::string> script;
        std::vector<std::string> used;
    } cases[] = {
        {"gh api -H {{secret:A}}", "gh api -H \"$YELTO_S_A\"", {"A"}},
        {"curl 'x{{secret:A}}y'", "curl 'x'\"$YELTO_S_A\"'y'", {"A"}},
        {"curl \"Bearer {{secret:tok}}\" {{secret:tok}}", "curl \"Bearer \"\"$YELTO_S_tok\"\"\" \"$YELTO_S_tok\"",
         {"tok"}},
        {"a 'it''s' \\; {{secret:B}}", "a 'it''s' \\; \"$YELTO_S_B\"", {"B"}},
        {"a '$HOME' {{secret:B}}", "a '$HOME' \"$YELTO_S_B\"", {"B"}},
        {"a 'x\\' {{secret:B}}", "a 'x\\' \"$YELTO_S_B\"", {"B"}},
        {"a > f {{secret:B}}", std::nullopt, {}},
        {"a '>' {{secret:B}}", std::nullopt, {}},
        {"a $HOME {{secret:B}}", std::nullopt, {}},
        {"a \"$HOME\" {{secret:B}}", std::nullopt, {}},
        {"a `id` {{secret:B}}", std::nullopt, {}},
        {"a | b {{secret:B}}", std::nullopt, {}},
        {"a ';' {{secret:B}}", "a ';' \"$YELTO_S_B\"", {"B"}},
        {"a\nb {{secret:B}}", std::nullopt, {}},
        {"a {{secret:B}} \\", std::nullopt, {}},
        {"a \\\n {{secret:B}}", std::nullopt, {}},
        {"a 'open {{secret:B}}", std::nullopt, {}},
        {"a {{secret:B-C}}", std::nullopt, {}},
        {"a {{secret:B", std::nullopt, {}},
        {"a plain", std::nullopt, {}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> used;
        const std::optional<std::string> script = SecretRun::secretScript(c.command, used);
        EXPECT_EQ(script, c.script) << c.command;
        if (c.script) {
            EXPECT_EQ(used, c.used) << c.command;
        }
    }
}

TEST(SecretForms, EveryEncodingOfTheValue) {
    const std::vector<std::string> forms = SecretRun::maskingForms("a b/c한");
    const std::vector<std::string> expected = {"a b/c한", "YSBiL2PtlZw=", "a%20b%2Fc한", "a+b%2Fc한", "a%20b/c한",
                                               "a%20b/c%ED%95%9C"};
    EXPECT_EQ(forms, expected);
    EXPECT_EQ(SecretRun::maskingForms("abc"), (std::vector<std::string>{"abc", "YWJj"}));
}

TEST_F(SecretRunTest, PrefixRules) {
    allow(R"({"A":["gh api", " bash -c "],"B":"gh"})");
    const FakeStore store(Values{{"A", "v"}, {"B", "w"}});
    const struct {
        std::string command;
        std::string reason;
    } cases[] = {
        {"gh api user {{secret:A}}", ""},
        {"gh apix {{secret:A}}", "허용되지 않은 명령"},
        {"bash -c 'true' x {{secret:A}}", ""},
        {"/bin/bash -c 'true' x {{secret:A}}", "허용되지 않은 명령"},
        {"gh api {{secret:B}}", "허용되지 않은 명령"},
        {"gh api {{secret:C}}", "허용되지 않은 명령"},
        {"printenv {{secret:A}}", "비밀 노출 위험 또는 잘못된 명령"},
        {"/bin/ECHO {{secret:A}}", "비밀 노출 위험 또는 잘못된 명령"},
        {"g@h {{secret:A}}", "비밀 노출 위험 또는 잘못된 명령"},
        {"gh api $YELTO_S_A {{secret:A}}", "비밀 노출 위험 또는 잘못된 명령"},
        {"gh api 'YELTO_S_A' {{secret:A}}", "비밀 노출 위험 또는 잘못된 명령"},
        {"gh api user", "비밀 노출 위험 또는 잘못된 명령"},
    };
    for (const auto& c : cases) {
        const JSONValue r = run({{"command", c.command}}, store);
        EXPECT_EQ(*r.get("reason"), c.reason) << c.command;
        EXPECT_EQ(*r.get("rejected"), !c.reason.empty()) << c.command;
    }
}

TEST_F(SecretRunTest, BlockedByTheActionCheck) {
    allow(R"({"A":["sudo"]})");
    const JSONValue r = run({{"command", "sudo rm -rf / {{secret:A}}"}}, FakeStore(Values{{"A", "v"}}));
    EXPECT_EQ(*r.get("reason"), "위험 명령");
    EXPECT_EQ(*r.get("exitCode"), -1);
}

// In the jail the command sees none of the program's other secrets; with the jail turned off
// they are there, blank.
TEST_F(SecretRunTest, EveryFormIsMaskedAndTheChildSeesNoOtherSecrets) {
    allow(R"({"API_TOKEN":["sh -c"]})");
    const std::string value = "p@ss w/rd+한";
    const FakeStore store(Values{{"API_TOKEN", value}});
    // No single quote inside: the script sits in one single-quoted word. The count is of the
    // lines of the two other secrets that the command's environment holds, blank.
    const std::string script =
        "v=\"$1\"; printf \"%s\\n\" \"$v\"; printf %s \"$v\" | base64; "
        "env | grep -c -e \"^YEL\"\"TO_SECRET_LEAK=$\" -e \"^YEL\"\"TO_S_OTHER=$\"; printf \"p%%40ss%%20w%%2Frd%%2B한\\n\"";
    const struct {
        std::string settings;
        std::string count;
    } cases[] = {{"{}", "0"}, {R"({"sandbox": "off"})", "2"}};
    for (const auto& c : cases) {
        dir_.write("data/settings.json", c.settings);
        setenv("YELTO_SECRET_LEAK", "leaked", 1);
        setenv("YELTO_S_OTHER", "other", 1);
        const JSONValue r = run({{"command", "sh -c '" + script + "' x {{secret:API_TOKEN}}"}}, store);
        unsetenv("YELTO_SECRET_LEAK");
        unsetenv("YELTO_S_OTHER");
        const std::string out = *r.get("stdout")->stringValue();
        EXPECT_EQ(out.find(value), std::string::npos) << out;
        EXPECT_EQ(*r.get("reason"), "") << c.settings;
        EXPECT_EQ(out, "[비밀:API_TOKEN]\n[비밀:API_TOKEN]\n" + c.count + "\n[비밀:API_TOKEN]\n") << c.settings;
        EXPECT_EQ(*r.get("exitCode"), 0) << c.settings;
        EXPECT_EQ(*r.get("used"), JSONValue::array({"API_TOKEN"}));
        EXPECT_EQ(Output::json(r).find("p@ss"), std::string::npos);
    }
}

// The command a model wrote runs in the jail: other services' tokens stay out of its environment
// and the home folder out of its sight, while the working folder is its own.
TEST_F(SecretRunTest, TheCommandRunsInTheJail) {
    allow(R"({"API_TOKEN":["sh -c"]})");
    const FakeStore store(Values{{"API_TOKEN", "Zq9s3cr3tValue77"}});
    const std::string home = dir_.write("home/precious", "data");
    dir_.write("work/in.txt", "1");
    test::lendToJail(dir_.path());
    test::ScopedEnv env;
    env.set("HOME", (std::filesystem::path(dir_.path()) / "home").native());
    env.set("GITHUB_TOKEN", "ghp_other_service");
    const JSONValue r = run({{"command", "sh -c 'test -z \"$GITHUB_TOKEN\" && test ! -e " + home +
                                             " && test -f in.txt && test -n \"$1\" && touch out.txt' x {{secret:API_TOKEN}}"},
                             {"cwd", dir_.path() + "/work"}},
                            store);
    EXPECT_EQ(*r.get("exitCode"), 0) << Output::json(r);
    EXPECT_TRUE(std::filesystem::exists(dir_.path() + "/work/out.txt"));
}

// The command gets a network only when the call asks for one, and then one of its own.
TEST_F(SecretRunTest, TheNetworkIsOffUnlessAsked) {
    if (!Jail::usable()) GTEST_SKIP() << "bwrap cannot make namespaces here";
    allow(R"({"API_TOKEN":["sh -c"]})");
    const FakeStore store(Values{{"API_TOKEN", "Zq9s3cr3tValue77"}});
    const std::string probe = "sh -c 'test -n \"$1\" && echo interfaces=$(grep -c : /proc/net/dev)' x {{secret:API_TOKEN}}";
    const JSONValue off = run({{"command", probe}}, store);
    EXPECT_EQ(*off.get("stdout"), "interfaces=1\n") << "loopback only\n" << Output::json(off);
    try {
        const JSONValue on = run({{"command", probe}, {"network", true}}, store);
        EXPECT_EQ(*on.get("stdout"), "interfaces=2\n") << "its own loopback and tap0\n" << Output::json(on);
    } catch (const YeltoError& e) {
        EXPECT_TRUE(e.message() == Jail::kNoNetworkStack || e.message() == Jail::kNetworkUnavailable) << e.message();
    }
}

TEST_F(SecretRunTest, EnvironmentBeforeTheStoreAndNoValueRefuses) {
    allow(R"({"api_token":["sh -c"],"missing":["sh -c"]})");
    FakeStore store(Values{{"api_token", "from-store"}});
    setenv("YELTO_SECRET_API_TOKEN", "from-env", 1);
    const JSONValue r = run({{"command", "sh -c 'printf \"%s\" \"$1$2\"' x {{secret:api_token}} {{secret:api_token}}"}}, store);
    unsetenv("YELTO_SECRET_API_TOKEN");
    EXPECT_EQ(*r.get("stdout"), "[비밀:api_token][비밀:api_token]");
    EXPECT_EQ(*r.get("used"), JSONValue::array({"api_token"}));
    EXPECT_EQ(store.lookups, 0);

    EXPECT_EQ(*run({{"command", "sh -c 'true' {{secret:missing}}"}}, store).get("reason"), "비밀 없음");
    FakeStore empty(Values{{"missing", ""}});
    EXPECT_EQ(*run({{"command", "sh -c 'true' {{secret:missing}}"}}, empty).get("reason"), "비밀 없음");
}

TEST_F(SecretRunTest, TimeOutAndArgumentErrors) {
    allow(R"({"A":["sleep"]})");
    const JSONValue r = run({{"command", "sleep 5 {{secret:A}}"}, {"timeout", 1}}, FakeStore(Values{{"A", "1"}}));
    EXPECT_EQ(*r.get("reason"), "시간 초과");
    EXPECT_EQ(*r.get("exitCode"), -1);
    const FakeStore store(Values{});
    EXPECT_EQ(test::errorOf([&] { run({{"command", "  "}}, store); }).message(), "command 필요");
    EXPECT_EQ(test::errorOf([&] { run({{"command", "sleep {{secret:A}}"}, {"timeout", 0}}, FakeStore(Values{{"A", "1"}})); })
                  .message(),
              "timeout은 양의 정수");
}

// Stores a secret with secret-tool in a private keyring of a private session bus and reads it
// back through the tool's own store.
TEST(SecretServiceStore, ReadsFromAPrivateKeyring) {
    for (const char* program : {"/usr/bin/secret-tool", "/usr/bin/dbus-run-session", "/usr/bin/gnome-keyring-daemon"})
        if (!std::filesystem::exists(program)) GTEST_SKIP() << program << " is not installed";
    test::TempDir home;
    const std::string script =
        "set -e\n"
        "printf 'test\\n' | gnome-keyring-daemon --unlock --components=secrets >/dev/null\n"
        "printf 's3cr3t value' | secret-tool store --label=yelto service yelto account API_TOKEN\n"
        "exec \"$0\" --gtest_filter=SecretServiceStore.LookupInSession\n";
    const test::ProcessOutput out = test::runProcess(
        {"/usr/bin/dbus-run-session", "--", "/bin/sh", "-c", script, std::filesystem::read_symlink("/proc/self/exe").string()},
        "", {{"HOME", home.path()}, {"XDG_DATA_HOME", home.path() + "/share"}, {"YELTO_IN_KEYRING", "1"},
             {"XDG_RUNTIME_DIR", home.path()}});
    EXPECT_EQ(out.status, 0) << out.out << out.err;
    EXPECT_NE(out.out.find("[  PASSED  ] 1 test"), std::string::npos) << out.out << out.err;
}

TEST(SecretServiceStore, LookupInSession) {
    if (!std::getenv("YELTO_IN_KEYRING")) GTEST_SKIP() << "runs inside ReadsFromAPrivateKeyring's session";
    const SecretRun::SecretServiceStore store;
    EXPECT_EQ(store.lookup("API_TOKEN"), "s3cr3t value");
    EXPECT_EQ(store.lookup("absent"), std::nullopt);
}

}  // namespace
}  // namespace yelto

namespace yelto {
namespace {

// What a command allowed to use the secret turns it into with one standard call: each form is
// masked in the output. The first case is the reported leak: the value printed as hex.
TEST_F(SecretRunTest, FormsACommandMakesOfTheValueAreMasked) {
    allow(R"({"API_TOKEN":["python3"]})");
    const std::string value = "Zq9s3cr3t/V@lue+77==";
    const FakeStore store(Values{{"API_TOKEN", value}});
    const std::string label = "[비밀:API_TOKEN]";
    const struct {
        std::string why;
        std::string code;  // Python, with the value in sys.argv[1]
        std::string stdoutText;
        std::string stderrText = "";
    } cases[] = {
        {"hex", "import sys;print(sys.argv[1].encode().hex())", label + "\n"},
        {"hex in capitals", "import sys;print(sys.argv[1].encode().hex().upper())", label + "\n"},
        {"hex spaced out", "import sys;print(' '.join('%02x' % b for b in sys.argv[1].encode()))",
         label + "\n"},
        {"base32", "import sys,base64;print(base64.b32encode(sys.argv[1].encode()).decode())", label + "\n"},
        {"base32 in lower case",
         "import sys,base64;print(base64.b32encode(sys.argv[1].encode()).decode().lower())", label + "\n"},
        {"every byte percent-encoded",
         "import sys;print(''.join('%%%02X' % b for b in sys.argv[1].encode()))", label + "\n"},
        {"every byte percent-encoded, lower hex",
         "import sys;print(''.join('%%%02x' % b for b in sys.argv[1].encode()))", label + "\n"},
        // One and two bytes before the value shift its base64: only the characters that depend on
        // those bytes stay.
        {"base64 after one byte",
         "import sys,base64;print(base64.b64encode(b'x'+sys.argv[1].encode()).decode())",
         "eF" + label + "\n"},
        {"base64 after two bytes",
         "import sys,base64;print(base64.b64encode(b'xy'+sys.argv[1].encode()).decode())",
         "eHl" + label + "Q==\n"},
        {"URL-safe base64 after two bytes",
         "import sys,base64;print(base64.urlsafe_b64encode(b'xy'+sys.argv[1].encode()).decode())",
         "eHl" + label + "Q==\n"},
        {"base64", "import sys,base64;print(base64.b64encode(sys.argv[1].encode()).decode())", label + "\n"},
        {"split across two lines", "import sys;v=sys.argv[1];print(v[:9]);print(v[9:])", label + "\n"},
        {"spaced out", "import sys;print(' '.join(sys.argv[1]))", label + "\n"},
        {"inside JSON", "import sys,json;print(json.dumps({'token':sys.argv[1]}))",
         "{\"token\": \"" + label + "\"}\n"},
        {"plain", "import sys;print(sys.argv[1])", label + "\n"},
        {"URL-quoted", "import sys,urllib.parse;print(urllib.parse.quote(sys.argv[1], safe=''))",
         label + "\n"},
        {"on standard error", "import sys;sys.stderr.write(sys.argv[1])", "", label},
        {"reversed", "import sys;print(sys.argv[1][::-1])", label + "\n"},
        {"lower-cased", "import sys;print(sys.argv[1].lower())", label + "\n"},
        {"rot13", "import sys,codecs;print(codecs.encode(sys.argv[1], 'rot13'))", label + "\n"},
        {"swapped case", "import sys;print(sys.argv[1].swapcase())", label + "\n"},
        {"\\u escapes", "import sys;print(''.join(chr(92)+'u%04x' % ord(c) for c in sys.argv[1]))", label + "\n"},
        {"\\u escapes in capitals", "import sys;print(''.join(chr(92)+'u%04X' % ord(c) for c in sys.argv[1]))",
         label + "\n"},
        {"\\x escapes", "import sys;print(''.join(chr(92)+'x%02x' % b for b in sys.argv[1].encode()))", label + "\n"},
        {"decimal HTML entities", "import sys;print(''.join('&#%d;' % ord(c) for c in sys.argv[1]))", label + "\n"},
        {"hex HTML entities", "import sys;print(''.join('&#x%x;' % ord(c) for c in sys.argv[1]))", label + "\n"},
        {"full-width letters", "import sys;print(''.join(chr(ord(c)+0xFEE0) for c in sys.argv[1]))", label + "\n"},
        // Part of the value, or the value with its punctuation changed, is masked too: what is left
        // outside the masked run is punctuation.
        {"cut short", "import sys;print(sys.argv[1][:-3])", label + "\n"},
        {"its end", "import sys;print('tail='+sys.argv[1][6:])", "tail=" + label + "==\n"},
        {"letters joined by commas", "import sys;print(','.join(sys.argv[1]))", label + ",=,=\n"},
        {"letters and digits only", "import sys;print(''.join(c for c in sys.argv[1] if c.isalnum()))", label + "\n"},
    };
    for (const auto& c : cases) {
        const JSONValue r = run({{"command", "python3 -c \"" + c.code + "\" '{{secret:API_TOKEN}}'"}}, store);
        EXPECT_EQ(*r.get("reason"), "") << c.why;
        EXPECT_EQ(*r.get("stdout"), c.stdoutText) << c.why;
        EXPECT_EQ(*r.get("stderr"), c.stderrText) << c.why;
        // A bare interpreter can print the value in a form no mask foresees: the answer says so.
        ASSERT_NE(r.get("warning"), nullptr) << c.why;
    }
}

TEST_F(SecretRunTest, APrefixThatIsABareInterpreterOrShellIsWarnedOf) {
    allow(R"({"A":["python3","sh -c","/usr/bin/perl -e","bash","python3.11 -u","gh api","python3 tools/deploy.py"]})");
    const FakeStore store(Values{{"A", "v4lue-0f-the-secret"}});
    const struct {
        std::string command;
        bool warned;
    } cases[] = {
        {"python3 -c 'print(1)' {{secret:A}}", true},
        {"sh -c true {{secret:A}}", true},
        {"/usr/bin/perl -e 1 {{secret:A}}", true},
        {"bash -c true {{secret:A}}", true},
        {"python3.11 -u -c 1 {{secret:A}}", true},
        {"gh api user {{secret:A}}", false},
        {"python3 tools/deploy.py {{secret:A}}", false},
    };
    for (const auto& c : cases) {
        const JSONValue r = run({{"command", c.command}}, store);
        EXPECT_EQ(*r.get("reason"), "") << c.command;
        const JSONValue* warning = r.get("warning");
        EXPECT_EQ(warning != nullptr, c.warned) << c.command;
        if (warning) {
            EXPECT_NE(warning->stringValue()->find("비밀 값을"), std::string::npos);
        }
    }
}

TEST(SecretForms, PartsOfTheValue) {
    const struct {
        std::string why;
        std::string value, text, masked;
    } cases[] = {
        {"half of the letters and digits", "s3cr3tValue-Zq9xW7pL2mN4", "key s3cr3tValue-Z...", "key [L]..."},
        {"less than half stays", "s3cr3tValue-Zq9xW7pL2mN4", "key s3cr3tValue-...", "key s3cr3tValue-..."},
        {"split with other text between", "s3cr3tValue-Zq9xW7pL2mN4", "a=s3cr3tValue-Z\nb=q9xW7pL2mN4", "a=[L]\nb=q9xW7pL2mN4"},
        {"ordinary output", "s3cr3tValue-Zq9xW7pL2mN4", "build 12345678 took 3 s", "build 12345678 took 3 s"},
        // A short value is left to the full forms.
        {"short value", "hunter22", "hunter2", "hunter2"},
        // Runs are cut at whole characters.
        {"Korean", "비밀번호는열두글자입니다", "앞 밀번호는열두글 뒤", "앞 [L] 뒤"},
    };
    for (const auto& c : cases) EXPECT_EQ(SecretRun::maskParts(c.text, c.value, "[L]"), c.masked) << c.why;
}

TEST(SecretForms, DerivedFormsAreLongEnoughAndNewToThePlainOnes) {
    const std::vector<std::string> derived = SecretRun::derivedForms("Zq9s3cr3t/V@lue+77==");
    const std::vector<std::string> plain = SecretRun::maskingForms("Zq9s3cr3t/V@lue+77==");
    for (const std::string& form :
         {std::string("5a71397333637233742f56406c75652b37373d3d"),
          std::string("%5A%71%39%73%33%63%72%33%74%2F%56%40%6C%75%65%2B%37%37%3D%3D"),
          std::string("LJYTS4ZTMNZDG5BPKZAGY5LFFM3TOPJ5"), std::string("pxOXMzY3IzdC9WQGx1ZSs3Nz09")})
        EXPECT_NE(std::find(derived.begin(), derived.end(), form), derived.end()) << form;
    for (const std::string& form : derived) {
        EXPECT_GE(form.size(), 8u) << form;
        EXPECT_EQ(std::find(plain.begin(), plain.end(), form), plain.end()) << form;
    }
    // A short value would have its short encodings hide ordinary output.
    EXPECT_EQ(SecretRun::derivedForms("ab"), std::vector<std::string>{});
    // Matching ignores line breaks and spaces; the longest form wins where two overlap.
    EXPECT_EQ(SecretRun::maskForms("a 5a71\n3973 b", {{"5a713973", "[L]"}, {"71", "[S]"}}), "a [L] b");
    EXPECT_EQ(SecretRun::maskForms("x71y", {{"5a713973", "[L]"}, {"71", "[S]"}}), "x[S]y");
}

}  // namespace
}  // namespace yelto
