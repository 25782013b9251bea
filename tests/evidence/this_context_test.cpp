#include "evidence/this_context.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "core/error.h"
#include "core/json.h"
#include "support/scripted_gpu_backend.h"
#include "support/test_support.h"
#include "support/tool_errors.h"

namespace yelto {
namespace {

constexpr std::string_view kPrompt =
    "사용자 요청 속 '이거·저거·이 오류'가 가리키는 대상을 아래 후보 조각에서 고른다. 관계없는 조각은 쓰지 "
    "않는다. quote는 조각 원문 그대로 짧게. JSON만. 견본: {\"target\":\"한 문장\",\"use\":[\"terminal\"],\"quote\":\"원문\"}";
constexpr std::string_view kScreenPrompt =
    "화면에서 오류 메시지·선택되거나 강조된 부분·경고 창의 글을 보이는 그대로 적어라. 설명은 붙이지 마라.";
constexpr std::string_view kKey = "sk-proj-abcdefghijklmnopqrstuvwxyz0123456789ABCD";

using ThisContext::Input;

std::shared_ptr<test::ScriptedGPUBackend> downBackend() {
    auto backend = std::make_shared<test::ScriptedGPUBackend>();
    backend->failWhenUserSays("", YeltoError::failed("down"));
    return backend;
}

std::vector<std::string> usedKinds(const ThisContext::Result& r) {
    std::vector<std::string> out;
    for (const auto& chip : r.chips)
        if (chip.used) out.push_back(chip.kind);
    return out;
}

TEST(ThisContextPrivate, NamesMatchByContainment) {
    EXPECT_EQ(kPrompt.size(), 272u);
    const struct {
        std::optional<std::string> app;
        bool blocked;
    } cases[] = {
        {"KakaoTalk", true}, {"카카오톡 PC", true}, {"우리은행", true},    {"seahorse", true},
        {"Passwords and Keys", true}, {"암호 및 키", true}, {"KeePassXC 2.7", true}, {"1password", true},
        {"Terminal", false}, {"", false},           {std::nullopt, false},
    };
    for (const auto& c : cases) EXPECT_EQ(ThisContext::isPrivate(c.app), c.blocked) << c.app.value_or("(none)");
    EXPECT_EQ(ThisContext::privateApps().size(), 23u);
}

TEST(ThisContextRun, APrivateAppUsesNothing) {
    const test::TempDir dir;
    const std::string shot = dir.write("shot.png", "png");
    auto backend = std::make_shared<test::ScriptedGPUBackend>();
    backend->replyToSee("화면 글");
    for (const auto& input : {Input{"이거 뭐야 " + std::string(kKey), shot, "창", "KakaoTalk", "선택", {}, {}, {}},
                              Input{"이거 뭐야 " + std::string(kKey), {}, {}, {}, {}, {}, {}, {}}}) {
        const ThisContext::Result r = ThisContext::run(input, *backend);
        EXPECT_EQ(r.blockedApp, input.app.has_value());
        EXPECT_TRUE(r.chips.empty());
        EXPECT_FALSE(r.modelUsed);
        EXPECT_EQ(r.target, "이거 뭐야 [API_KEY]");
        EXPECT_EQ(r.bundle, "질문: 이거 뭐야 [API_KEY]\n'이거' = 이거 뭐야 [API_KEY]\n");
        EXPECT_EQ(r.masked, 2);
    }
    EXPECT_TRUE(backend->generateLog().empty());
    EXPECT_TRUE(backend->seeLog().empty());
}

TEST(ThisContextRun, PiecesPromptAndTheModelsPick) {
    const test::TempDir dir;
    dir.write("shot.png", "png");
    auto backend = std::make_shared<test::ScriptedGPUBackend>();
    backend->replyToSee("빨간 경고: 저장 실패");
    backend->reply({R"({"target":"make 오류","use":["terminal","nope"],"quote":"error: x"})"});
    Input input{"이거 왜 안 돼?", dir.file("shot.png"), "빌드", "Terminal", "  \n ", "복사한 글",
                "make\nmain.c:3: error: x", {"/a/b/one.c", "two.h", "src/lib/"}};
    const ThisContext::Result r = ThisContext::run(input, *backend);
    const auto sees = backend->seeLog();
    ASSERT_EQ(sees.size(), 1u);
    EXPECT_EQ(sees[0].prompt, kScreenPrompt);
    EXPECT_EQ(sees[0].maxTokens, 500);
    EXPECT_EQ(sees[0].images, std::vector<std::filesystem::path>{dir.file("shot.png")});
    const auto request = backend->generateLog().at(0);
    EXPECT_EQ(request.content("system"), kPrompt);
    EXPECT_EQ(request.options, GenerateOptions("big", 300, 0, 1, false));
    EXPECT_EQ(request.content("user"),
              "요청: 이거 왜 안 돼?\n\n[terminal]\nmake\nmain.c:3: error: x\n\n[clipboard]\n복사한 글\n\n[screen]\n빨간 "
              "경고: 저장 실패\n\n[window]\nTerminal — 빌드\n\n[files]\none.c, two.h, lib");
    EXPECT_TRUE(r.modelUsed);
    EXPECT_EQ(r.target, "make 오류");
    EXPECT_EQ(r.quote, "error: x");
    EXPECT_EQ(usedKinds(r), (std::vector<std::string>{"terminal", "window"}));
    EXPECT_EQ(r.bundle,
              "질문: 이거 왜 안 돼?\n'이거' = make 오류\n핵심 원문: error: x\n\n[terminal]\nmake\nmain.c:3: error: "
              "x\n\n[window]\nTerminal — 빌드\n");
}

TEST(ThisContextRun, DefaultPickQuotesAndCuts) {
    std::string longSelection(7000, 'a');
    const struct {
        std::string name;
        Input input;
        std::string reply;  // "" for a failing model
        std::vector<std::string> used;
        std::optional<std::string> quote;
    } cases[] = {
        {"model down: selection first", {"이거", {}, "창", {}, "고른 글", "클립", "error here", {}}, "",
         {"selection", "window"}, std::nullopt},
        {"empty use: terminal before clipboard", {"이거", {}, {}, {}, {}, "클립", "error here", {}}, R"({"use":[]})",
         {"terminal"}, std::nullopt},
        {"a quote from an unused piece is dropped", {"이거", {}, {}, {}, "선택 글", {}, "error here", {}},
         R"({"use":["selection"],"quote":"error here"})", {"selection"}, std::nullopt},
        {"only ungathered kinds: default, quote dropped", {"이거", {}, {}, {}, {}, "클립", {}, {}},
         R"({"use":["screen"],"quote":"클립"})", {"clipboard"}, std::nullopt},
        {"files only when named", {"이거", {}, "창", {}, "선택", {}, {}, {"/x/y.txt"}},
         R"({"use":["files"],"quote":"y.txt"})", {"window", "files"}, "y.txt"},
        {"window and files, model down", {"이거", {}, "창", {}, {}, {}, {}, {"/x/y.txt"}}, "", {"window"},
         std::nullopt},
        {"a clipboard equal to the selection", {"이거", {}, {}, {}, "같은 글", "같은 글", {}, {}}, "", {"selection"},
         std::nullopt},
    };
    for (const auto& c : cases) {
        auto backend = std::make_shared<test::ScriptedGPUBackend>();
        if (c.reply.empty())
            backend->failWhenUserSays("", YeltoError::failed("down"));
        else
            backend->reply({c.reply});
        const ThisContext::Result r = ThisContext::run(c.input, *backend);
        EXPECT_EQ(usedKinds(r), c.used) << c.name;
        EXPECT_EQ(r.quote, c.quote) << c.name;
        EXPECT_EQ(r.modelUsed, !c.reply.empty()) << c.name;
    }

    auto backend = downBackend();
    std::string terminal;
    for (int i = 0; i < 400; ++i) terminal += "line " + std::to_string(i) + " 가\n";
    const ThisContext::Result cut =
        ThisContext::run({"이거", {}, {}, {}, longSelection, {}, terminal, {}}, *backend);
    ASSERT_EQ(cut.chips.size(), 2u);
    EXPECT_EQ(cut.chips[0].chars, 6000);
    EXPECT_EQ(cut.chips[1].chars, 1500);  // no error line: the last 1500 characters
    EXPECT_EQ(cut.chips[0].preview, std::string(80, 'a'));
    const std::string user = backend->generateLog().at(0).content("user");
    EXPECT_NE(user.find("[selection]\n" + std::string(1500, 'a') + "\n\n[terminal]"), std::string::npos);
    EXPECT_NE(cut.bundle.find(std::string(6000, 'a')), std::string::npos);  // the bundle is not cut
}

TEST(ThisContextRun, SecretsAreMaskedInBundleAndChips) {
    auto backend = downBackend();
    const ThisContext::Result r =
        ThisContext::run({"이거", {}, {}, {}, "선택 " + std::string(kKey), "클립 " + std::string(kKey), {}, {}}, *backend);
    EXPECT_EQ(r.masked, 1);  // the clipboard is not used
    EXPECT_EQ(r.bundle.find("sk-proj"), std::string::npos);
    ASSERT_EQ(r.chips.size(), 2u);
    EXPECT_EQ(r.chips[1].preview, "클립 [API_KEY]");
    EXPECT_EQ(r.chips[1].chars, static_cast<std::int64_t>(3 + kKey.size()));
}

TEST(ThisContextRun, AMissingOrRelativeScreenshot) {
    const test::TempDir dir;
    auto backend = downBackend();
    backend->replyToSee("보임");
    ThisContext::run({"이거", dir.file("none.png"), {}, {}, "선택", {}, {}, {}}, *backend);
    EXPECT_TRUE(backend->seeLog().empty());
    dir.write("rel.png", "png");
    const auto cwd = std::filesystem::current_path();
    std::filesystem::current_path(dir.path());
    const ThisContext::Result r = ThisContext::run({"이거", "rel.png", {}, {}, {}, {}, {}, {}}, *backend);
    std::filesystem::current_path(cwd);
    ASSERT_EQ(backend->seeLog().size(), 1u);
    EXPECT_TRUE(backend->seeLog()[0].images.at(0).is_absolute());
    EXPECT_EQ(usedKinds(r), std::vector<std::string>{"screen"});
}

TEST(ThisContextTool, TextJsonAndArguments) {
    const ThisContextTool tool(downBackend());
    const auto object = [](const std::string& text) { return *parseJSON(text)->objectValue(); };
    const MCPToolResult r = tool.call(object(R"({"request":"이거 왜 안 돼?","terminal":"make\nmain.c:3: error: x"})"));
    EXPECT_EQ(r.content, "질문: 이거 왜 안 돼?\n'이거' = 이거 왜 안 돼?\n\n[terminal]\nmake\nmain.c:3: error: x\n");
    EXPECT_EQ(r.structured->get("quote"), nullptr);
    EXPECT_EQ(*r.structured->get("blocked_app"), JSONValue(false));
    const MCPToolResult json = tool.call(object(R"({"request":"","format":"json"})"));
    EXPECT_EQ(*parseJSON(json.content), *json.structured);
    EXPECT_EQ(std::string(test::callError(tool, object("{}")).what()), "request가 필요합니다.");
    EXPECT_EQ(std::string(test::callError(tool, object(R"({"request":"a","files":[1]})")).what()),
              "files는 문자열 배열이어야 합니다.");
}

}  // namespace
}  // namespace yelto
