#include "readers/export_check.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/error.h"
#include "readers/export_check_tool.h"
#include "support/scripted_gpu_backend.h"
#include "support/test_support.h"
#include "support/tool_errors.h"
#include "text/canonical_literals.h"

namespace yelto {
namespace {

TEST(CanonicalLiterals, LongestFirstOnePassCanonical) {
    const CanonicalLiterals set({"김민수", "김민수 부장", "민수", ""});
    EXPECT_EQ(set.replaceAll("김민수 부장과 김민수, 민수", {"A", "B", "C", "D"}), "B과 A, C");
    // Decomposed jamo in the text match a precomposed literal; the text outside stays as it was.
    const std::string decomposed = "\xE1\x84\x80\xE1\x85\xA1";  // 가
    EXPECT_EQ(CanonicalLiterals({"가"}).replaceAll("x" + decomposed + "y가", {"#"}), "x#y#");
    // Never inside a code point or a combining sequence.
    EXPECT_EQ(CanonicalLiterals({"가"}).replaceAll("각", {"#"}), "각");
    EXPECT_EQ(CanonicalLiterals({"e"}).replaceAll("e\xCC\x81 e", {"#"}), "e\xCC\x81 #");
    // Case counts.
    EXPECT_EQ(CanonicalLiterals({"Kim"}).replaceAll("kim Kim", {"#"}), "kim #");
    EXPECT_EQ(CanonicalLiterals({"ab", "b"}).occurring("ab"), (std::vector<bool>{true, true}));
    EXPECT_EQ(CanonicalLiterals({"[이름1]", "이름"}).occurring("[이름1] 이", {true, false}), (std::vector<bool>{false, false}));
    EXPECT_TRUE(canonicallyContains("a가b", decomposed));
}

TEST(ExportCheckLabel, Words) {
    struct Case {
        const char* kind;
        const char* label;
    } cases[] = {{"name", "이름"},       {"phone", "전화"},   {"email", "이메일"},  {"rrn", "주민번호"},
                 {"card", "카드"},       {"account", "계좌"}, {"ip", "IP"},         {"address", "주소"},
                 {"api_key", "비밀"},    {"private_key", "비밀"}, {"password", "비밀"}, {"Name", "Name"},
                 {"  \t", "기밀"},       {"", "기밀"},        {"고객사 이름 목록", "고객사이름"}, {" 금액 ", "금액"},
                 {"\n금액", "\n금액"}};
    for (const auto& c : cases) EXPECT_EQ(ExportCheck::label(c.kind), c.label) << c.kind;
}

std::shared_ptr<test::ScriptedGPUBackend> replying(std::string reply) {
    auto backend = std::make_shared<test::ScriptedGPUBackend>();
    backend->reply({std::move(reply)});
    return backend;
}

TEST(ExportCheckRun, RulesOnly) {
    const auto r = ExportCheck::run("메일 a.kim@example.com, 다시 a.kim@example.com 그리고 a.kim@example.com", "요약", {}, nullptr, nullptr);
    EXPECT_EQ(r.result.safeText, "메일 [이메일1], 다시 [이메일1] 그리고 [이메일1]");
    EXPECT_EQ(r.result.removed, (std::vector<ExportCheck::Removed>{{"[이메일1]", "이메일"}}));
    EXPECT_EQ(r.map.at("[이메일1]"), "a.kim@example.com");
    EXPECT_FALSE(r.result.modelUsed);
    EXPECT_EQ(r.result.restoreKeys, 1);
    EXPECT_EQ(r.result.leaksFixed, 0);

    const auto empty = ExportCheck::run("", "요약", {}, nullptr, nullptr);
    EXPECT_EQ(empty.result.safeText, "");
    EXPECT_TRUE(empty.result.removed.empty());
    EXPECT_EQ(empty.result.restoreKeys, 0);
}

TEST(ExportCheckRun, SecretKindsShareOneLabel) {
    const std::string text = "db postgres://app:S3cr3tPw@db.internal:5432/app 그리고 비밀번호: Qw9!zzTop";
    const auto r = ExportCheck::run(text, "요약", {}, nullptr, nullptr);
    EXPECT_EQ(r.result.safeText, "db postgres://app:[비밀1]@db.internal:5432/app 그리고 비밀번호: [비밀2]");
    EXPECT_EQ(ExportCheck::restore(r.result.safeText, r.map), text);
}

TEST(ExportCheckRun, ModelFindingsAndPrompt) {
    auto backend = replying(
        R"({"sensitive":[{"text":" 가나상사 ","kind":"고객사"},{"text":"[고객사1]"},{"text":"x"},{"text":"없는값"},{"text":"프로젝트 알파"}],"rewritten":"  "})");
    const auto r = ExportCheck::run("담당 김민수 010-1234-5678, 가나상사와 프로젝트 알파", "", {"김민수"}, nullptr, backend.get());
    EXPECT_TRUE(r.result.modelUsed);
    EXPECT_EQ(r.result.safeText, "담당 [이름1] [전화1], [고객사1]와 [기밀1]");
    EXPECT_EQ(r.result.leaksFixed, 2);  // the two model values were still in the masked input
    EXPECT_EQ(r.result.removed, (std::vector<ExportCheck::Removed>{
                                    {"[고객사1]", "고객사"}, {"[기밀1]", "기밀"}, {"[이름1]", "이름"}, {"[전화1]", "전화"}}));
    const auto log = backend->generateLog();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].content("system"), ExportCheck::systemPrompt());
    EXPECT_EQ(log[0].content("user"), "목적: \n\n문서:\n담당 [이름1] [전화1], 가나상사와 프로젝트 알파");
    EXPECT_EQ(log[0].options, GenerateOptions("big", 2048, 0, 1, false));
    EXPECT_EQ(ExportCheck::systemPrompt().substr(0, 40), std::string("너는 회사 보안 검문관이다. 직원이 외부 AI에 아래 문서를 보내려 한다. 목적을 이루는 데 꼭 필요한 정보만 남긴다.\n").substr(0, 40));
}

// A model value that is a word of a placeholder leaves the placeholder whole.
TEST(ExportCheckRun, ValueInsidePlaceholderIsNotChained) {
    auto backend = replying(R"({"sensitive":[{"text":"이름"}]})");
    const auto r = ExportCheck::run("이름: 김민수", "요약", {"김민수"}, nullptr, backend.get());
    EXPECT_EQ(r.result.safeText, "[기밀1]: [이름1]");
    EXPECT_EQ(r.result.leaksFixed, 1);
    EXPECT_EQ(ExportCheck::restore(r.result.safeText, r.map), "이름: 김민수");
}

TEST(ExportCheckRun, RewrittenTextAndLeaks) {
    auto backend = replying("```json\n{\"sensitive\":[{\"text\":\"라마상회\",\"kind\":\"고객사\"}],\"rewritten\":\"라마상회에 김민수가 연락\"}\n```");
    const auto r = ExportCheck::run("라마상회 담당 김민수", "요약", {"김민수"}, nullptr, backend.get());
    EXPECT_EQ(r.result.safeText, "[고객사1]에 [이름1]가 연락");
    EXPECT_EQ(r.result.leaksFixed, 2);

    for (const char* reply : {"그냥 글", R"({"sensitive":[{"kind":"x"}]})", R"({"sensitive":{"text":"a"}})"}) {
        auto b = replying(reply);
        const auto plain = ExportCheck::run("라마상회 담당 김민수", "요약", {"김민수"}, nullptr, b.get());
        EXPECT_FALSE(plain.result.modelUsed) << reply;
        EXPECT_EQ(plain.result.safeText, "라마상회 담당 [이름1]") << reply;
    }
    auto blank = replying(R"({"rewritten":"새 글"})");
    EXPECT_EQ(ExportCheck::run("", "요약", {}, nullptr, blank.get()).result.safeText, "새 글");
}

TEST(ExportCheckRun, ModelFailurePassesOn) {
    test::ScriptedGPUBackend backend;
    backend.failWhenUserSays("목적", YeltoError::failed("모델 서버 없음"));
    EXPECT_THROW(ExportCheck::run("글", "요약", {}, nullptr, &backend), YeltoError);
}

TEST(ExportCheckRestore, LongestPlaceholderFirst) {
    const ExportCheck::RestoreMap map{{"[이름1]", "김민수"}, {"[이름12]", "이지영"}, {"[비밀1]", "pw"}};
    EXPECT_EQ(ExportCheck::restore("[이름12]와 [이름1], [이름3] 그리고 [비밀1]", map), "이지영와 김민수, [이름3] 그리고 pw");
    EXPECT_EQ(ExportCheck::restore("[이름1]", {}), "[이름1]");
    // A value that holds another placeholder is not expanded again.
    EXPECT_EQ(ExportCheck::restore("[A1] [B1]", {{"[A1]", "[B1]"}, {"[B1]", "b"}}), "[B1] b");
}

struct ExportTool : ::testing::Test {
    test::TempDir data;
    std::shared_ptr<test::ScriptedGPUBackend> backend = replying(R"({"sensitive":[{"text":"김민수","kind":"name"}],"rewritten":"담당 [이름1] [전화1]"})");
    ExportCheckTool tool{backend, nullptr, data.path()};
    std::filesystem::path folder() const { return std::filesystem::path(data.path()) / "export-check"; }
};

TEST_F(ExportTool, CheckThenRestore) {
    const auto r = tool.call({{"text", "담당 김민수 010-1234-5678"}, {"purpose", "요약"}});
    ASSERT_FALSE(r.isError);
    const std::string session = *r.structured->get("session")->stringValue();
    ASSERT_EQ(session.size(), 10u);
    EXPECT_EQ(session.substr(0, 2), "x-");
    EXPECT_EQ(session.find_first_not_of("0123456789abcdef", 2), std::string::npos);
    EXPECT_EQ(r.content, "검문 " + session + ": 2개 가림\n\n담당 [이름1] [전화1]");
    EXPECT_EQ(backend->generateLog().at(0).content("user"), "목적: 요약\n\n문서:\n담당 김민수 [전화1]");

    struct stat st {};
    ASSERT_EQ(::stat((folder() / (session + ".json")).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(folder().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(test::readFile(folder() / (session + ".json")), R"({"[이름1]":"김민수","[전화1]":"010-1234-5678"})");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder()), std::filesystem::directory_iterator()), 1);

    const auto back = tool.call({{"restore", "[이름1]께 [전화1]로 연락, [이름9]"}, {"session", session}, {"text", "무시"}});
    EXPECT_EQ(back.content, "김민수께 010-1234-5678로 연락, [이름9]");
    EXPECT_FALSE(back.structured);

    const auto json = tool.call({{"text", "x"}, {"format", "json"}});
    EXPECT_EQ(json.content.substr(0, 2), "{\n");
    for (const char* key : {"leaks_fixed", "model_used", "removed", "restore_keys", "safe_text", "session"})
        EXPECT_NE(json.structured->get(key), nullptr) << key;
}

TEST_F(ExportTool, RestoreRefusesBadSessions) {
    test::TempDir outside;
    outside.write("x.json", R"({"[이름1]":"비밀"})");
    std::filesystem::create_directories(folder());
    std::ofstream(folder() / "x-bad.json") << R"({"[이름1]":3})";
    std::ofstream(folder() / "x-list.json") << "[]";
    const std::string escape = std::filesystem::relative(outside.file("x"), folder()).string();
    for (const JSONValue::Object& args : std::vector<JSONValue::Object>{
             {{"restore", "[이름1]"}},
             {{"restore", "[이름1]"}, {"session", "../x"}},
             {{"restore", "[이름1]"}, {"session", escape}},
             {{"restore", "[이름1]"}, {"session", "x-1.json"}},
             {{"restore", "[이름1]"}, {"session", ""}},
             {{"restore", "[이름1]"}, {"session", "x-00000000"}},
             {{"restore", "[이름1]"}, {"session", "x-bad"}},
             {{"restore", "[이름1]"}, {"session", "x-list"}},
         }) {
        const YeltoError e = test::callError(tool, args);
        EXPECT_EQ(e.kind(), YeltoError::Kind::NotFound);
        EXPECT_STREQ(e.what(), "검문 번호(session)를 찾을 수 없습니다.");
    }
    EXPECT_TRUE(backend->generateLog().empty());
}

// A number that is already taken is drawn again; the older map stays.
TEST_F(ExportTool, SessionCollisionKeepsOlderMap) {
    std::filesystem::create_directories(folder());
    std::ofstream(folder() / "x-aaaaaaaa.json") << R"({"[이름1]":"옛값"})";
    int draws = 0;
    const std::string s = ExportSessions::save(folder(), {{"[이름1]", "새값"}}, [&] {
        return ++draws == 1 ? std::string("x-aaaaaaaa") : std::string("x-bbbbbbbb");
    });
    EXPECT_EQ(s, "x-bbbbbbbb");
    EXPECT_EQ(ExportSessions::load(folder(), "x-aaaaaaaa").at("[이름1]"), "옛값");
    EXPECT_EQ(ExportSessions::load(folder(), "x-bbbbbbbb").at("[이름1]"), "새값");
    // No temp file is left behind.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder()), std::filesystem::directory_iterator()), 2);
}

}  // namespace
}  // namespace yelto
