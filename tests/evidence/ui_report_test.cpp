#include "evidence/ui_report.h"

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

constexpr std::string_view kScreenPrompt =
    "이 앱 화면의 눈에 보이는 결함만 적는다: 글이나 버튼이 겹침, 글이 잘림(…), 화면 밖으로 넘침, 빈 화면, 오류 "
    "문구, 깨진 그림. 결함이 없으면 결함 목록을 비운다.\n"
    "JSON만. 견본: {\"text\":\"화면의 주요 글\",\"defects\":[{\"kind\":\"overlap/truncated/overflow/blank/"
    "error_message/broken_image\",\"detail\":\"어디에 무엇이\"}]}";

using UIReport::Defect;
using UIReport::Viewport;

JSONValue::Array array(const std::string& text) { return *parseJSON(text)->arrayValue(); }

std::vector<std::string> lines(const std::vector<Defect>& defects) {
    std::vector<std::string> out;
    for (const Defect& d : defects) out.push_back(d.kind + " " + d.detail);
    return out;
}

TEST(UIReportTree, GeometryRules) {
    const struct {
        std::string name;
        std::string tree;
        std::optional<Viewport> viewport;
        std::vector<std::string> defects;
    } cases[] = {
        {"past the viewport's right edge", R"([{"id":"ok","role":"AXButton","title":"확인","frame":{"x":10,"y":10,"w":100,"h":20}}])",
         Viewport{100, 100}, {"clipped ok '확인' 화면 밖(10,10,100×20)"}},
        {"touching edges fit", R"([{"id":"ok","frame":{"x":0,"y":0,"w":100,"h":100}}])", Viewport{100, 100}, {}},
        {"no viewport: only a negative origin", R"([{"id":"a","value":"v","frame":{"x":-1.7,"y":5,"w":9000,"h":2.9}}])",
         std::nullopt, {"clipped a 'v' 화면 밖(-1,5,9000×2)"}},
        {"zero size needs a label", R"([{"id":"z","frame":{"x":0,"y":0,"w":0,"h":5}},{"id":"t","title":"제목","frame":{"x":0,"y":0,"w":0,"h":5}}])",
         Viewport{10, 10}, {"zero_size t '제목' 크기 0"}},
        {"truncated, id missing", R"([{"truncated":true,"title":"긴 글","frame":{"x":0,"y":0,"w":0,"h":0}},{"truncated":"true","frame":{"x":0,"y":0,"w":1,"h":1}}])",
         std::nullopt, {"zero_size ? '긴 글' 크기 0", "truncated ? '긴 글' 글이 잘림"}},
        {"the window bounds its children, not itself",
         R"([{"id":"w","role":"AXWindow","frame":{"x":50,"y":0,"w":100,"h":100}},{"id":"in","frame":{"x":60,"y":10,"w":10,"h":10}},
             {"id":"out","frame":{"x":10,"y":10,"w":10,"h":10}}])",
         Viewport{120, 200}, {"clipped w '' 화면 밖(50,0,100×100)", "clipped out '' 화면 밖(10,10,10×10)"}},
        {"overlap over 0.3 of the smaller",
         R"([{"id":"a","role":"button","frame":{"x":0,"y":0,"w":100,"h":20}},{"id":"b","role":"AXButton","frame":{"x":80,"y":0,"w":100,"h":20}},
             {"id":"c","role":"link","frame":{"x":0,"y":0,"w":40,"h":20}}])",
         std::nullopt, {"overlap a와 c가 겹침"}},
        {"overlap at 0.4", R"([{"id":"a","role":"checkbox","frame":{"x":0,"y":0,"w":100,"h":20}},{"id":"b","role":"AXTextField","frame":{"x":60,"y":0,"w":100,"h":20}}])",
         std::nullopt, {"overlap a와 b가 겹침"}},
        {"roles that are not interactive", R"([{"id":"a","role":"AXCheckBox","frame":{"x":0,"y":0,"w":10,"h":10}},{"id":"b","role":"Button","frame":{"x":0,"y":0,"w":10,"h":10}}])",
         std::nullopt, {}},
        {"invalid frames are skipped", R"([1,{"id":"a","frame":{"x":0,"y":0,"w":"1","h":1}},{"id":"b","frame":{"x":0,"y":0,"w":1e300,"h":1e300}},{"id":"c"}])",
         Viewport{10, 10}, {}},
        {"empty", "[]", Viewport{10, 10}, {}},
    };
    for (const auto& c : cases) EXPECT_EQ(lines(UIReport::treeDefects(array(c.tree), c.viewport)), c.defects) << c.name;
    const auto clipped = UIReport::treeDefects(array(cases[0].tree), cases[0].viewport);
    EXPECT_EQ(clipped.at(0).element, "ok");
    EXPECT_EQ(clipped.at(0).source, "tree");
}

TEST(UIReportRun, ScreenReplyExpectationAndConsole) {
    const test::TempDir dir;
    const std::string shot = dir.write("shot.png", "png");
    auto backend = std::make_shared<test::ScriptedGPUBackend>();
    backend->onSee([](const std::vector<std::filesystem::path>&, std::string_view prompt) -> std::string {
        if (prompt.starts_with("다음이")) return "  Yes \n";
        return R"(```json
{"text":"로그인","defects":[{"kind":"overlap","detail":"버튼 겹침"},{"kind":"x"},{"kind":"blank","detail":""}]}
```)";
    });
    const UIReport::Result r = UIReport::run(shot, std::nullopt, std::nullopt,
                                             std::string("ok\nTypeError: x is undefined\nfine\n\n\nerror again"),
                                             std::string("로그인 버튼"), *backend);
    const auto sees = backend->seeLog();
    ASSERT_EQ(sees.size(), 2u);
    EXPECT_EQ(sees[0].prompt, kScreenPrompt);
    EXPECT_EQ(sees[0].maxTokens, 700);
    EXPECT_EQ(sees[1].prompt, "다음이 화면에 실제로 보이면 yes, 아니면 no 한 단어만: 로그인 버튼");
    EXPECT_EQ(sees[1].maxTokens, 4);
    EXPECT_EQ(r.screenText, "로그인");
    EXPECT_EQ(r.expectationMet, true);
    EXPECT_EQ(lines(r.defects), (std::vector<std::string>{"overlap 버튼 겹침", "blank ", "console_error TypeError: x is undefined",
                                                          "console_error error again"}));
    EXPECT_TRUE(backend->generateLog().empty());
}

TEST(UIReportRun, AnswersThatDoNotCountAndTheEmptyWindow) {
    const test::TempDir dir;
    const std::string shot = dir.write("shot.png", "png");
    for (const auto& [answer, met] : {std::pair{"yes.", false}, std::pair{"예", true}, std::pair{"yes please", false}}) {
        auto backend = std::make_shared<test::ScriptedGPUBackend>();
        backend->onSee([answer = std::string(answer)](const std::vector<std::filesystem::path>&,
                                                      std::string_view prompt) -> std::string {
            return prompt.starts_with("다음이") ? answer : "plain words";
        });
        const auto r = UIReport::run(shot, std::nullopt, std::nullopt, std::nullopt, std::string("x"), *backend);
        EXPECT_EQ(r.expectationMet, met) << answer;
        EXPECT_EQ(r.screenText, "plain words");
    }
    auto down = std::make_shared<test::ScriptedGPUBackend>();
    const auto failed = UIReport::run(shot, std::nullopt, std::nullopt, std::nullopt, std::string(""), *down);
    EXPECT_EQ(failed.expectationMet, false);
    EXPECT_EQ(failed.screenText, std::nullopt);
    EXPECT_TRUE(failed.defects.empty());

    auto yes = std::make_shared<test::ScriptedGPUBackend>();
    yes->replyToSee("yes");
    const auto empty = UIReport::run(shot, array(R"([{"role":"axWINDOW","children":[]}])"), std::nullopt, std::nullopt,
                                     std::string("표"), *yes);
    EXPECT_EQ(lines(empty.defects), std::vector<std::string>{"empty_or_missing_expectation 표"});
    EXPECT_EQ(empty.expectationMet, false);
    const auto full = UIReport::run(std::nullopt, array(R"([{"role":"window","children":[{}]}])"), std::nullopt,
                                    std::nullopt, std::string("표"), *yes);
    EXPECT_TRUE(full.defects.empty());
    EXPECT_EQ(full.expectationMet, std::nullopt);
    const auto blank = UIReport::run(std::nullopt, array("[]"), std::nullopt, std::nullopt, std::string(" \n"), *yes);
    EXPECT_TRUE(blank.defects.empty());
}

TEST(UIReportRun, ARelativeScreenshotIsMadeAbsolute) {
    const test::TempDir dir;
    dir.write("rel.png", "png");
    auto backend = std::make_shared<test::ScriptedGPUBackend>();
    backend->replyToSee("{}");
    const auto cwd = std::filesystem::current_path();
    std::filesystem::current_path(dir.path());
    UIReport::run(std::string("rel.png"), std::nullopt, std::nullopt, std::nullopt, std::nullopt, *backend);
    std::filesystem::current_path(cwd);
    const std::filesystem::path sent = backend->seeLog().at(0).images.at(0);
    EXPECT_TRUE(sent.is_absolute()) << sent;
    EXPECT_TRUE(std::filesystem::equivalent(sent, dir.file("rel.png"))) << sent;
}

TEST(UIReportTool, TextJsonAndArguments) {
    const UIReportTool tool(std::make_shared<test::ScriptedGPUBackend>());
    const auto object = [](const std::string& text) { return *parseJSON(text)->objectValue(); };
    const MCPToolResult r = tool.call(object(
        R"({"tree":[{"id":"ok","role":"AXButton","title":"확인","frame":{"x":10,"y":10,"w":100,"h":20}}],"viewport_w":100,"viewport_h":100})"));
    EXPECT_EQ(r.content, "결함 1개\n- [tree/clipped] ok '확인' 화면 밖(10,10,100×20)");
    EXPECT_EQ(*r.structured, *parseJSON(R"j({"defects":[{"source":"tree","kind":"clipped","detail":"ok '확인' 화면 밖(10,10,100×20)","element":"ok"}]})j"));
    // One viewport side alone is no viewport.
    EXPECT_EQ(tool.call(object(R"({"tree":[{"id":"a","frame":{"x":10,"y":10,"w":100,"h":20}}],"viewport_w":100})")).content,
              "결함 없음");
    EXPECT_EQ(tool.call(object(R"({"tree":"x"})")).content, "결함 없음");
    EXPECT_EQ(tool.call(object(R"({"tree":[],"expectation":"표"})")).content,
              "결함 1개\n- [tree/empty_or_missing_expectation] 표\n기대 화면: 안 보임");
    const MCPToolResult json = tool.call(object(R"({"format":"json"})"));
    EXPECT_EQ(*parseJSON(json.content), *parseJSON(R"({"defects":[]})"));
    EXPECT_EQ(std::string(test::callError(tool, object(R"({"viewport_w":"1"})")).what()), "viewport_w는 숫자여야 합니다.");
    EXPECT_EQ(std::string(test::callError(tool, object(R"({"console":3})")).what()), "console은 문자열이어야 합니다.");
}

}  // namespace
}  // namespace yelto
