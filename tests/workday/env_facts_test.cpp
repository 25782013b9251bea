#include <gtest/gtest.h>

#include "core/json.h"
#include "support/scripted_gpu_backend.h"
#include "support/test_support.h"
#include "support/tool_errors.h"
#include "workday/extra_tools.h"
#include "workday/workday_tools.h"

namespace yelto {
namespace {

class EnvFactsTest : public ::testing::Test {
protected:
    JSONValue facts(JSONValue::Object raw) {
        return *ExtraTools::envFacts(GuardKit{backend_, {}})->call(raw).structured;
    }
    std::shared_ptr<test::ScriptedGPUBackend> backend_ = std::make_shared<test::ScriptedGPUBackend>();
};

TEST(EnvFactsConfig, EachManifestReader) {
    const struct {
        std::string name, content, items;
    } cases[] = {
        {"package.json", R"({"engines":{"node":">=18"},"dependencies":{"react":"^18.2.0","x":1}})",
         "engines node >=18, dependencies react ^18.2.0"},
        {"package.json", "{not json", ""},
        {"package-lock.json",
         R"({"packages":{"":{"version":"1.0.0"},"node_modules/a":{"version":"1.2.3"},"node_modules/a/node_modules/b":{"version":"2.0.0"}}})",
         "a 1.2.3"},
        {"package-lock.json", R"({"dependencies":{"left-pad":{"version":"1.3.0"}}})", "left-pad 1.3.0"},
        {"yarn.lock", "__metadata:\n  version: 6\n\n\"lodash@^4\":\n  version \"4.17.21\"\n",
         "\"lodash@^4\": version \"4.17.21\""},
        {"requirements.txt", "# pinned\nflask==3.0.0\n\n  requests>=2 \n", "flask==3.0.0, requests>=2"},
        {".nvmrc", "20.11.1\n", "20.11.1"},
        {"pyproject.toml", "[project]\nname = \"x\"\nrequires-python = \">=3.11\"\ndependencies = [\n  \"httpx>=0.27\",\n]\n",
         "requires-python = \">=3.11\", dependencies = [,   \"httpx>=0.27\","},
        {"Package.swift", "// swift-tools-version: 5.9\nimport PackageDescription", "swift-tools-version: 5.9"},
        {"Package.resolved",
         R"({"pins":[{"identity":"nio","state":{"version":"2.6.0"}},{"identity":"old","state":{"version":null,"revision":"abc"}},{"package":"rev","state":{"revision":"def"}},{}]})",
         "nio 2.6.0, rev def"},
        {"Package.resolved", R"({"object":{"pins":[{"identity":"a","state":{"version":"1.0"}}]}})", "a 1.0"},
        {"Dockerfile", "FROM node:20 AS build\nRUN x\n  from debian:12\n", "FROM node:20 AS build,   from debian:12"},
    };
    for (const auto& c : cases) EXPECT_EQ(EnvFacts::configFacts(c.name, c.content), c.items) << c.name << " " << c.content;
    std::string many;
    for (int i = 0; i < 20; ++i) many += "pkg" + std::to_string(i) + "\n";
    EXPECT_EQ(EnvFacts::configFacts("requirements.txt", many).find("pkg12"), std::string::npos);
}

TEST(EnvFactsNote, EveryNumberMustBeAWholeDottedNumberOfTheFacts) {
    EXPECT_EQ(EnvFacts::mapSafeNote("node 18.2.0입니다.", "v18.2.0"), "node 18.2.0입니다.");
    EXPECT_EQ(EnvFacts::mapSafeNote("node 18.2입니다.", "v18.2.0"), std::nullopt);
    EXPECT_EQ(EnvFacts::mapSafeNote("버전 없음", ""), "버전 없음");
    EXPECT_EQ(EnvFacts::mapSafeNote("", "1"), std::nullopt);
}

TEST(EnvFactsOS, OSRelease) {
    EXPECT_EQ(EnvFacts::osRelease("NAME=\"Debian GNU/Linux\"\nVERSION_ID=\"12\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n"),
              "Debian GNU/Linux 12 (bookworm)");
    EXPECT_EQ(EnvFacts::osRelease("NAME=Alpine\nVERSION_ID=3.19\n"), "Alpine 3.19");
    EXPECT_EQ(EnvFacts::osRelease("ID=x\n"), std::nullopt);
}

TEST_F(EnvFactsTest, GivenFactsReplaceEveryProbe) {
    backend_->failWhenUserSays("", YeltoError::failed("down"));
    const JSONValue r = facts({{"facts", JSONValue::object({{"os", "Debian 12"},
                                                            {"tools", JSONValue::object({{"node", "v20.1.0"}, {"go", 3}})},
                                                            {"files", JSONValue::object({{"web/package.json", R"({"engines":{"node":"20","npm":"10"}})"},
                                                                                         {"app.log", "boot\nerror: port in use"}})}})},
                               {"logs", "app.log"}});
    const JSONValue expected = JSONValue::array({
        JSONValue::object({{"key", "os"}, {"value", "Debian 12"}, {"source", "os"}}),
        JSONValue::object({{"key", "node"}, {"value", "v20.1.0"}, {"source", "node --version"}}),
        JSONValue::object({{"key", "package.json:engines.node"}, {"value", "20"}, {"source", "web/package.json"}}),
        JSONValue::object({{"key", "package.json:engines.npm"}, {"value", "10"}, {"source", "web/package.json"}}),
        JSONValue::object({{"key", "package.json"}, {"value", "engines node 20, engines npm 10"}, {"source", "web/package.json"}}),
        JSONValue::object({{"key", "error"}, {"value", "error: port in use"}, {"source", "app.log"}}),
    });
    EXPECT_EQ(*r.get("facts"), expected);
    EXPECT_EQ(*r.get("fallback"), false);
    EXPECT_EQ(*r.get("note"), "확인한 환경은 os: Debian 12, node: v20.1.0입니다.");
    EXPECT_TRUE(backend_->generateLog().empty());

    const JSONValue empty = facts({{"facts", JSONValue::object()}});
    EXPECT_EQ(*empty.get("card"), "# 환경 사실\n확인된 환경 정보가 없습니다.");
    EXPECT_EQ(*empty.get("relevant"), JSONValue::array());

    EXPECT_EQ(test::callError(*ExtraTools::envFacts(GuardKit{backend_, {}}),
                              {{"facts", JSONValue::object()}, {"logs", "/etc/hostname"}})
                  .kind(),
              YeltoError::Kind::NotFound);
}

TEST_F(EnvFactsTest, AliasesChooseWithoutTheModel) {
    backend_->failWhenUserSays("", YeltoError::failed("down"));
    const JSONValue given = JSONValue::object(
        {{"tools", JSONValue::object({{"python3", "Python 3.11.2"}, {"go", "go1.22"}, {"cargo", "cargo 1.75"}})}});
    const struct {
        std::string question;
        JSONValue relevant;
    } cases[] = {
        {"파이썬 버전은?", JSONValue::array({"python3"})},
        {"Golang 쓰나", JSONValue::array({"go"})},
        {"고 버전", JSONValue::array({"go"})},
        {"Rust는?", JSONValue::array({"cargo"})},
        {"무엇이 깔렸나", JSONValue::array({"cargo", "go", "python3"})},
    };
    for (const auto& c : cases) {
        const JSONValue r = facts({{"facts", given}, {"question", c.question}});
        EXPECT_EQ(*r.get("relevant"), c.relevant) << c.question;
        EXPECT_EQ(*r.get("fallback"), true);
    }
}

TEST_F(EnvFactsTest, ModelNoteIsCheckedAgainstTheFacts) {
    const JSONValue given = JSONValue::object({{"tools", JSONValue::object({{"node", "v18.2.0"}, {"git", "git version 2.39.5"}})}});
    const struct {
        std::string reply;
        JSONValue relevant;
        std::string note;
    } cases[] = {
        {R"({"relevant":[2],"note":"node는 18.2.0입니다."})", JSONValue::array({"node"}), "node는 18.2.0입니다."},
        {R"({"relevant":[2],"note":"node는 18.2입니다."})", JSONValue::array({"node"}),
         "확인한 환경은 node: v18.2.0입니다."},
        {R"({"note":"node는 18.2.0입니다."})", JSONValue::array({"git", "node"}),
         "확인한 환경은 git: git version 2.39.5, node: v18.2.0입니다."},
        {R"({"relevant":[0,3,1.5,"1",1,1],"note":"git"})", JSONValue::array({"git"}), "git"},
    };
    for (const auto& c : cases) {
        auto backend = std::make_shared<test::ScriptedGPUBackend>();
        backend->reply({c.reply});
        const JSONValue r = *ExtraTools::envFacts(GuardKit{backend, {}})
                                 ->call({{"facts", given}, {"question", "버전?"}})
                                 .structured;
        EXPECT_EQ(*r.get("relevant"), c.relevant) << c.reply;
        EXPECT_EQ(*r.get("note"), c.note) << c.reply;
    }
}

TEST_F(EnvFactsTest, ProbesThisMachine) {
    backend_->failWhenUserSays("", YeltoError::failed("down"));
    const JSONValue r = facts({});
    const JSONValue::Array& all = *r.get("facts")->arrayValue();
    ASSERT_FALSE(all.empty());
    EXPECT_EQ(*all[0].get("key"), "os");
    EXPECT_EQ(*all[0].get("source"), "/etc/os-release");
    bool git = false;
    for (const JSONValue& f : all) {
        EXPECT_NE(*f.get("key"), "xcodebuild");
        if (*f.get("key") == "git") git = f.get("value")->stringValue()->starts_with("git version ");
    }
    EXPECT_TRUE(git);
    EXPECT_TRUE(r.get("card")->stringValue()->starts_with("# 환경 사실\n확인한 환경은 os: "));
}

}  // namespace
}  // namespace yelto
